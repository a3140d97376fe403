// The Two Component dialog: the population sizes of the squared-displacement distribution
// over a series of time lags (r1, r2, r3 in um2) and the fractions of the first two (Alpha,
// Alpha2), each in its own plot window; one is shown at a time. The size plots can be fitted
// with the MSD models, the fraction plots with their mean. The view's
// ComputeSquaredDisplacementDistribution fills the plots.
#pragma once

#include "analysis/SelectionMsd.h"
#include "platform/Dialog.h"
#include "res/ControlIds.h"

#include <string>

class CCurve;
class CzefoView3;
class PlayedFrameRefresh;

constexpr int IDD_TWO_COMPONENT_DIALOG = 154;

class CDialPr : public Dialog
{
    Q_OBJECT
public:
    explicit CDialPr(CzefoView3* view);
    ~CDialPr() override;

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    virtual void OnSize() {}
    virtual void OnClose();
    virtual void OnPrintCurve() {}

    bool CreateLagCurveWindows();
    void OnAllPeaksCheck();
    void OnCreateLagCurves();
    void OnComponentsSelect();
    void OnLagModelSelect();
    void OnViewSelect();
    void OnLagMinChange();
    void OnLagMaxChange();
    void OnLagStepChange();
    // Draws the viewed plot, then refits (OnFitLagCurves).
    void PaintLagCurves();
    void OnFitLagCurves();
    void ShowLagFitResults();
    // Blanks the fit results (no plot shows a fit).
    void ClearLagFitResults();
    // Plots computed before are made again from the store, the selection and the frame now.
    void RefreshHeldResult();
    // The viewed plot (m_nViewedCurve 1..5).
    CCurve* ViewedCurve() const;

    CzefoView3* m_pView = nullptr;
    CCurve* m_pLagCurve[5] = {};
    unsigned char m_bCurveCreated = 0;
    int m_nAllPeaks = 0;
    float m_fMeanFraction = 0.0f;
    // Bounds of the lag plots' fits (the largest MSD and the square of the positions' extent,
    // um2) of the trajectories the plots were made from; set with the plots.
    float m_fFitMaxY = 0.0f, m_fFitMaxExtent2 = 0.0f;
    // Those bounds kept per trajectory between the refreshes of played frames (read and
    // written under the view's tracking lock).
    analysis::SelectionMsdCache m_boundCache;
    int m_nDeletedPoint = -1;
    // The plots were computed ("Create", "All Peaks"): from then on they are made again
    // whenever the store, the selection or the frame changes while the dialog is shown, and
    // when it is shown again.
    bool m_bHoldsResult = false;
    int m_nViewedCurve = 1;
    double m_dLagStep = 1.0;
    double m_dLagMin = 0.0;
    double m_dLagMax = 1.0;
    unsigned char m_bTwoComponents = 1;
    unsigned char m_bThreeComponents = 0;
    std::string m_strComponents = "Two Component";
    std::string m_strModelR1 = "4Dt", m_strModelR2 = "4Dt", m_strModelR3 = "4Dt";
    std::string m_strView = "r1";
    // How the dialog follows played frames (none without a view).
    PlayedFrameRefresh* m_pFollow = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnLagEdit(int id, double& value, double fallback, const char* fallbackText);
    void DeletePoint(int index);
};
