// The curve text file: tab-separated points of the Curve dialog's curve, one block per
// trajectory, written while the curve is drawn so that exactly the drawn points go out.
// Every "\n" of the formats is one line feed. No Qt here.
#pragma once

#include <cstdio>
#include <string>

namespace analysis {

class CurveData;

class CurveExport
{
public:
    CurveExport() = default;
    ~CurveExport() { Close(); }
    CurveExport(const CurveExport&) = delete;
    CurveExport& operator=(const CurveExport&) = delete;

    // Opens (truncates) the file and writes the header of the curve's analysis type.
    // False when the file cannot be opened.
    bool Open(const std::string& path, const CurveData& c);
    bool IsOpen() const { return m_file != nullptr; }
    // Block header before point i of m considered points (nothing when none is due).
    void BlockHeader(const CurveData& c, int i, int m);
    // Row of point i (nothing for separators and for the distribution and lag plots).
    void Row(const CurveData& c, int i);
    void Close();

    // The header of an analysis type ("" for types without one).
    static std::string Header(int analysisType, int exportParticle);

private:
    std::FILE* m_file = nullptr;
    int m_nBlock = 0;
};

} // namespace analysis
