/*
 * Draws a label in colours set from code. The setters store a colour or the border switch and
 * repaint at once; paintEvent then takes colours and font from CtlColor, fills the control, draws
 * the text and puts the frame on top. A left press goes to onClicked first and then to the label's
 * own handling.
 */
#include "app/trackingwindows/Colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// A COLORREF keeps red in its lowest byte, while Qt's packed colour keeps blue there, so the
// channels are passed one by one.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
} // namespace

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent)
{
    // "Arial", 32 logical units high, weight 500, Swiss family.
    m_font.setFamily("Arial");
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(32);
    m_font.setWeight(QFont::Medium);
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_font.setStrikeOut(false);
}

CColorStatic::~CColorStatic() = default;

void CColorStatic::SetBkColor(COLORREF colour)
{
    m_crBackground = colour;
    repaint();
}

void CColorStatic::SetTextColor(COLORREF colour)
{
    m_crText = colour;
    repaint();
}

void CColorStatic::SetBorder(bool on)
{
    m_bBorder = on;
    // The shape and m_bBorder must change together: paintEvent calls the frame's painting only
    // when the flag is set, and that draws the shape chosen here.
    setFrameShape(on ? QFrame::Box : QFrame::NoFrame);
    repaint();
}

COLORREF CColorStatic::CtlColor(QPainter& painter)
{
    painter.setBackground(ToQColor(m_crBackground));
    painter.setPen(ToQColor(m_crText));
    painter.setFont(m_font);
    return m_crBackground;
}

void CColorStatic::paintEvent(QPaintEvent* event)
{
    ++m_nPaints;
    QPainter painter(this);
    const COLORREF brush = CtlColor(painter);
    painter.fillRect(rect(), ToQColor(brush));
    if (!text().isEmpty())
        painter.drawText(rect(), int(alignment()), text());
    // QFrame::paintEvent opens its own painter, and Qt allows one active painter per widget, so
    // this one must end first.
    painter.end();
    if (m_bBorder)
        QFrame::paintEvent(event);
}

void CColorStatic::mousePressEvent(QMouseEvent* event)
{
    // The handler is optional, and calling an empty std::function would throw.
    if (event->button() == Qt::LeftButton && onClicked)
        onClicked();
    QLabel::mousePressEvent(event);
}
