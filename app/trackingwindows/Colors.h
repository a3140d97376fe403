// A static text control whose background and text colours are set in code: the
// Playback dialog's colour swatch. It paints itself, so its parent needs no colour
// handling; a click is passed to the handler the parent gives.
#pragma once

#include "platform/DeviceContext.h"

#include <QFont>
#include <QLabel>

#include <functional>

class CColorStatic : public QLabel
{
    Q_OBJECT
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    ~CColorStatic() override;

    // Stores the colour and repaints the control at once.
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_crBackground; }
    COLORREF GetTextColor() const { return m_crText; }

    // Prepares the painter as the control is about to paint: background and text
    // colours, the control's font; returns the background colour to fill with.
    COLORREF CtlColor(QPainter& painter);

    // A bordered frame around the control, or none.
    void SetBorder(bool on);
    bool HasBorder() const { return m_bBorder; }

    std::function<void()> onClicked;
    int PaintCount() const { return m_nPaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    COLORREF m_crBackground = RGB(0, 255, 255);
    COLORREF m_crText = RGB(0, 0, 0);
    QFont m_font;          // created once, lives as long as the control
    bool m_bBorder = false;
    int m_nPaints = 0;
};
