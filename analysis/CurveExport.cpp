/*
 * Writes a curve to a text file point by point: a title on opening, then a block heading where one
 * is due and a row. For each index the heading call must precede the row call, since a separator
 * point yields the next trajectory's heading and no row. The open file and the running block
 * number are the state carried between calls; without an open file, both calls write nothing.
 */
#include "analysis/CurveExport.h"

#include "analysis/CurveData.h"

namespace analysis {

std::string CurveExport::Header(int type, int exportParticle)
{
    switch (type) {
    case kCurveInstantDiffusion: return "Instantaneous diffusion coefficient\n\n";
    case kCurveIntensity:
    case kCurveIntensitySum:
    case kCurveIntensitySumRaw:
    case kCurveIntensityRaw:
        return exportParticle == -1 ? "Mean  Intensity : t(s) - I(U.A.)\n\n"
                                    : "Intensity : t(s) - I(U.A.)\n\n\n";
    case kCurveSumVelocityRaw:
    case kCurveSumVelocity: return "Velocity : t(s) - V(um/s) - I(U.A.) \n\n";
    case kCurveSumW1W2Raw:
    case kCurveSumW1W2: return "Intensity Sum: t(s) - I (U.A.) - I Rev(U.A.)\n\n";
    case kCurveIntW1W2Raw:
    case kCurveIntW1W2: return "Intensity : t(s) - I (U.A.) - I Rev(U.A.)\n\n";
    case kCurveTrajectory: return "Trajectory : frame# -  X(um) - Y(um)\n\n";
    case kCurveMsd: return "MSD : t(s) - msd (um2) \n\n";
    case kCurveVelocity: return "Velocity : t(s) - V(um/s)\n\n";
    case kCurveLifetime: return " Particle - Lifetime(s)\n\n";
    default: return {};
    }
}

bool CurveExport::Open(const std::string& path, const CurveData& c)
{
    Close();
    // Binary mode keeps each line feed a single byte on Windows as well.
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_nBlock = 1;
    const std::string header = Header(c.m_nAnalysisType, c.m_nExportParticle);
    std::fputs(header.c_str(), m_file);
    return true;
}

void CurveExport::BlockHeader(const CurveData& c, int i, int m)
{
    if (!m_file || c.m_nAnalysisType == kCurveLifetime)
        return;
    // No trajectory follows a separator in last place, so it gets no heading. With m = 7 and
    // separators at 3 and 6, headings come at 0 and 3.
    if (!(i == 0 || (c.m_pX[i] == -1.0f && i != m - 1)))
        return;
    // -1 numbers the blocks 1, 2, 3 as they come; an index from 0 up prints as itself plus one,
    // and lower values print no heading.
    if (c.m_nExportParticle == -1)
        std::fprintf(m_file, "\n\n\nParticle  #%d  \n\n", m_nBlock++);
    else if (c.m_nExportParticle >= 0)
        std::fprintf(m_file, "\n\n\n Particle  #%d \n\n", c.m_nExportParticle + 1);
}

void CurveExport::Row(const CurveData& c, int i)
{
    const int type = c.m_nAnalysisType;
    if (!m_file || !c.m_pValid[i] || c.m_pX[i] == -1.0f || type == kCurveDistribution ||
        (type >= 200 && type <= 205))
        return;
    const double x = c.m_pX[i], y = c.m_pY[i], z = c.m_pZ[i];
    switch (type) {
    case kCurveSumVelocityRaw:
    case kCurveSumVelocity:
    case kCurveSumW1W2Raw:
    case kCurveSumW1W2:
    case kCurveIntW1W2Raw:
    case kCurveIntW1W2:
        std::fprintf(m_file, "%1.3e\t%1.3e\t%1.3e  \n", x, y, z);
        break;
    case kCurveTrajectory: std::fprintf(m_file, "%d\t%1.3f\t%1.3f\n", c.m_pFrame[i], x, y); break;
    case kCurveLifetime: std::fprintf(m_file, "%d\t%1.3f\n", static_cast<int>(c.m_pX[i]), y); break;
    default: std::fprintf(m_file, "\t%1.3e\t%1.3e\n", x, y); break;
    }
}

void CurveExport::Close()
{
    if (m_file)
        std::fclose(m_file);
    // Clearing the pointer lets Close run again from Open or the destructor without closing the
    // file twice.
    m_file = nullptr;
}

} // namespace analysis
