// The colour-scale pane: the narrow left-hand pane of a document's child frame, showing the
// colour table and the four levels that the user drags.
#pragma once

#include "platform/DocView.h"

class CzefoDoc;

class zefoView2 : public View
{
    Q_OBJECT
public:
    zefoView2();
    ~zefoView2() override;

    CzefoDoc* GetDocument() const;
    void OnDraw(DeviceContext& dc) override;

    // ==== Colour-scale pane (display modules) ====
    // Picks the level markers under the point, drags them, releases them.
    virtual void OnLButtonUp(unsigned flags, DcPoint point);
    virtual void OnLButtonDown(unsigned flags, DcPoint point);
    void OnMouseMove(unsigned flags, DcPoint point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
