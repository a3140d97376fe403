// The "Alignment" dialog (template 158) of an open stack: declares the two-channel
// layout (channel 1 left, channel 2 right), fits the transform that maps channel 2
// onto channel 1 from particle pairs, applies it, keeps it in a transform file,
// shows a grid through it and sets how the two halves are displayed.
#pragma once

#include "platform/Dialog.h"
#include "res/ControlIds.h"

#include <string>

class CzefoDoc;
class CzefoView3;
namespace tracking { struct TransformTerms; }

class CDialAlign : public Dialog
{
    Q_OBJECT
public:
    explicit CDialAlign(CzefoView3* view);

    bool OnInitDialog() override;
    // Esc does nothing; Enter presses "Close", which hides the dialog, as does the
    // window's close box.
    void OnOK() override {}
    void OnCancel() override {}

    // Fits the transform to the pairs: entries 2m are the channel-1 position of
    // pair m, 2m + 1 the channel-2 position in right-half coordinates. True when
    // a transform was fitted.
    bool FitTransform(double* x, double* y, int n);
    void OnApplyTransform();
    void MakeGridSegments();
    void LoadTransformFile(const char* path);
    void SaveTransformFile(const char* path);

    // Handlers of the controls.
    void OnNoAlign();
    void OnTwoHalves();
    void OnMoreParts(int id);
    void OnFit();
    void OnReset();

    CzefoView3* m_pView = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CzefoDoc* Doc() const;
    tracking::TransformTerms TermsFromBoxes() const;
    void EnableModelControls(bool enable);
    void RedrawCurrentFrame(int show, bool repaint);
    void RenderAndUpdate();
    // The drawn region again from the test polygon, through the transform when it applies.
    void MapRegion(int mode);
    void OnDisplayBox(int id, unsigned char CzefoDoc::*field);
    void OnFix(int id);
    void OnSliderReleased(int id);
    bool ImageSize(int& width, int& height) const;
};
