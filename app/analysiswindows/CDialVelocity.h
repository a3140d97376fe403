// The Curve dialog: a modeless tool window that owns one plot window (CCurve) and the
// controls choosing what it shows (analysis type and sub-type, MSD fit model, trajectory,
// frame range, velocity filter, display options). Every control writes the curve or the
// image view and has the view recompute the curve. It also shows the fit results and starts
// saving, printing and the Compute Diffusion Coeff. dialog.
#pragma once

#include "platform/Dialog.h"
#include "res/ControlIds.h"

#include <functional>
#include <string>

class CCurve;
class CzefoView3;
class PlayedFrameRefresh;
struct CurveDrawOptions;

constexpr int IDD_CURVE_DIALOG = 137;

class CDialVelocity : public Dialog
{
    Q_OBJECT
public:
    CDialVelocity(CzefoView3* view, int capacity);
    ~CDialVelocity() override;

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    virtual void OnSize() {}
    virtual void OnClose();
    virtual void OnPrintCurve();

    bool CreateCurveWindow();
    void InitCurveControls();
    void UpdateParticleSlider();
    // Shown again: the plot, its values and the particle named are those of the store, the
    // selection and the frame now, whatever they were when the dialog was last on screen.
    void ShowCurrentResult();
    void ShowFitResults();
    void ClearFitResults();
    float FitSegmentD(int model);
    void RefitSegment(int mode);
    // Reads the two combo boxes into m_strAnalysis and m_strFitModel.
    void UpdateData();

    // Handlers.
    void OnSelectAnalysisType();
    void OnSelectFitModel();
    void OnFitCheck();
    void OnD24Check();
    void OnD14Check();
    void OnFittedOnlyCheck();
    void ResetZoom();
    void OnHistogramCheck();
    void OnAllPeaksCheck();
    void OnSeparateCheck();
    void OnSmoothCheck();
    void OnMinToZeroCheck();
    void OnLogCheck();
    void OnVelocityBelowCheck();
    void OnVelocityAtLeastCheck();
    void OnVelocityChange();
    void OnFromFrameChange();
    void OnToFrameChange();
    void OnBinsChange();
    void OnAllFramesRadio();
    void OnFrameRangeRadio();
    void OnNetworkRadio(int ms);
    void OnFitRangeSliderDraw();
    void OnParticleSliderDraw();
    void OnPreviousParticle();
    void OnNextParticle();
    void OnSaveCurve();
    void OnEditDiffusion();

    // The view's side of the curve's drawing: export flag and path, selected particle,
    // trajectory bounds.
    void FillDrawOptions(CurveDrawOptions& o);
    // The view's curve computation with drawing.
    void Recompute();
    // Number of trajectories in the particle list.
    int ParticleCount() const;

    CzefoView3* m_pView = nullptr;
    CCurve* m_pCurve = nullptr;
    unsigned char m_bCurveCreated = 0;
    std::string m_strFitModel = "4Dt + E";
    std::string m_strAnalysis = "Msd";
    int32_t m_bRawIntensity = 0;

    // Opens the Compute Diffusion Coeff. dialog (set by the module that provides it).
    std::function<void()> m_fnShowDiffusionDialog;
    // How the dialog follows played frames (none without a view).
    PlayedFrameRefresh* m_pFollow = nullptr;

protected:
    // The window's close box closes like the "Close" button.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_fnPreviousRefresh; // the frame-loop hook before this dialog's
    void UpdateAllViews();
    // "D 2-4" and "D1-4": the fit through the first points, one excluding the other; under
    // INSTANTANEOUS DIFFUSION one of them is always in effect.
    void FitPointsCheck(int box, int otherBox, unsigned char& flag, unsigned char& other);
    void FrameEditChange(int id, int& member);
};
