#include "analysis/CurveData.h"

#include <algorithm>
#include <climits>

namespace analysis {

CurveData::CurveData(int nPoints)
{
    // 1000 points of slack over what the owner asks for; never a negative or overflowing size.
    m_nCapacity = std::clamp(nPoints, 0, INT_MAX - 1000) + 1000;
    const size_t n = static_cast<size_t>(m_nCapacity);
    m_pT = new float[n]();
    m_pX = new float[n]();
    m_pY = new float[n]();
    m_pZ = new float[n]();
    m_pSegmentClass = new int32_t[n]();
    m_pFrame = new int32_t[n]();
    m_pHistogram = new int32_t[n]();
    m_pValid = new unsigned char[n]();
    m_pDrawn = new unsigned char[n]();
    m_pMarked = new unsigned char[n]();
}

CurveData::~CurveData()
{
    delete[] m_pT;
    delete[] m_pX;
    delete[] m_pY;
    delete[] m_pZ;
    delete[] m_pSegmentClass;
    delete[] m_pFrame;
    delete[] m_pHistogram;
    delete[] m_pValid;
    delete[] m_pDrawn;
    delete[] m_pMarked;
}

} // namespace analysis
