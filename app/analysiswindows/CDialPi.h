// The P(R2,tlag) dialog: the cumulative distribution of the squared displacements over one
// time lag for the selected trajectory or all of them, fitted with one, two or three
// populations. It owns one plot window; the view's ComputeSquaredDisplacementCdf fills it.
#pragma once

#include "analysis/SelectionMsd.h"
#include "platform/Dialog.h"
#include "res/ControlIds.h"

#include <string>

class CCurve;
class CzefoView3;
class PlayedFrameRefresh;

constexpr int IDD_SQUARED_DISP_DIALOG = 152;

// Numeric texts of the analysis dialogs' edits: digits, points and blanks only (an empty text
// is valid); their value is atof's.
bool IsPlainNumberText(const std::string& text);
// A result value as the dialogs show it ("%1.3e").
std::string FormatResult(double value);
// Said in the Chi2 box in place of the values where the points could not be fitted.
inline constexpr const char* kNotFitted = "could not be fitted";

class CDialPi : public Dialog
{
    Q_OBJECT
public:
    explicit CDialPi(CzefoView3* view);
    ~CDialPi() override;

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    virtual void OnSize() {}
    virtual void OnClose();
    virtual void OnPrintCurve();

    // Creates the plot window and writes "1.0" into the lag edit (which computes).
    bool CreateCurveWindow();
    void OnAllPeaksCheck();
    void OnModelSelect();
    void OnFitComponents();
    void OnTlagChange();
    // The fit's sizes and fractions into the result edits (nothing while the fit is off).
    void ShowComponentResults();

    CzefoView3* m_pView = nullptr;
    CCurve* m_pCurve = nullptr;
    unsigned char m_bCurveCreated = 0;
    int m_nAllPeaks = 0;
    std::string m_strModel = "One Component Model";
    // The bound of two or three populations, kept per trajectory between the refreshes of
    // played frames (read and written under the view's tracking lock).
    analysis::SelectionMsdCache m_boundCache;
    // How the dialog follows played frames (none without a view).
    PlayedFrameRefresh* m_pFollow = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
