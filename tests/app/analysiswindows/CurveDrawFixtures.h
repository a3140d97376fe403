// Plot records with given points for the drawing, export and window tests.
#pragma once

#include "analysis/CurveData.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Builds plot records from short point lists and reads written files back, so that tests can state
// input and expected output inline.
struct CurvePt
{
    float x, y, z;
    bool valid;
    int frame = -1; // -1: the point's index
};

// Restarts at zero points, so a record can be refilled; zoom, histogram and fit settings stay as
// they were.
inline void FillCurve(analysis::CurveData& c, int type, const std::vector<CurvePt>& points, int exportParticle = -1)
{
    c.m_nAnalysisType = type;
    c.m_nExportParticle = exportParticle;
    c.m_nPoints = 0;
    for (const CurvePt& p : points) {
        const int i = c.m_nPoints++;
        c.m_pX[i] = p.x;
        c.m_pY[i] = p.y;
        c.m_pZ[i] = p.z;
        c.m_pT[i] = 0.f;
        c.m_pFrame[i] = p.frame < 0 ? i : p.frame;
        c.m_pValid[i] = p.valid;
        c.m_pMarked[i] = 0;
    }
}

inline std::string ReadCurveFile(const std::string& path)
{
    // Binary mode keeps line ends untranslated; a file that can't be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
