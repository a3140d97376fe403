// The "Detect" dialog (template 134) of an open stack: finds the particles of the
// current frame, filters them live with the threshold slider, deletes them, fits
// their positions, and drives the region of interest (define, delete, move to the
// other half, contrast, surface measurement).
#pragma once

#include "platform/Dialog.h"
#include "res/ControlIds.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CzefoDoc;
class CzefoView3;

class CDialSelect : public Dialog
{
    Q_OBJECT
public:
    explicit CDialSelect(CzefoView3* view);
    ~CDialSelect() override;

    bool OnInitDialog() override;
    // Esc does nothing; Enter presses "Close", which hides the dialog.
    void OnOK() override {}
    void OnCancel() override {}

    // The frame loop's live re-detection (append passes at the slider's threshold).
    void RedetectRegion();
    void RedetectFrame();
    // "Adapt contrast region": the contrast from the region, or back to the saved one.
    void OnAdaptContrastRegion();
    void OnCurveDialogOpened() {}

    // The threshold the slider gives: position x 0.01, at least 0.01. Any thread.
    float SliderFraction() const;

    // The region tools the dialog drives (filled by the module that owns the region):
    // move the region to the other half, delete particles (0 all, 1 inside the
    // region), and the surface of the intensity landscape over the region.
    struct RegionTools {
        std::function<void()> shift;
        std::function<void(int mode)> deleteParticles;
        std::function<double(double* area)> surface;
    };
    RegionTools m_regionTools;

    CzefoView3* m_pView = nullptr;
    uint8_t m_bLiveFilter = 0;   // a detection filled the candidate list: the slider re-filters

private:
    CzefoDoc* Doc() const;
    void OnThresholdSlider();
    void OnDetect(bool regionOnly);
    void OnFitPositions();
    void OnDeleteAll();
    void OnDeleteInRegion();
    void OnCompute();
    void OnIntensityUnit();
    void EnableSearchNew();
    bool RegionDefined() const;
    void DeleteParticles(int mode);

    std::atomic<int> m_nSliderPos{0};
};
