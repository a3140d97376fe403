// Painting of the two panes until the display modules define it: a plain background.
#include "app/CzefoView3.h"
#include "app/zefoView2.h"

void CzefoView3::OnDraw(DeviceContext& dc)
{
    DcRect r = dc.GetClipBox();
    dc.FillSolidRect(r.left, r.top, r.Width(), r.Height(), RGB(128, 128, 128));
}

void CzefoView3::OnUpdate(View* sender, long hint, void* hintObject) { View::OnUpdate(sender, hint, hintObject); }

void zefoView2::OnDraw(DeviceContext& dc)
{
    DcRect r = dc.GetClipBox();
    dc.FillSolidRect(r.left, r.top, r.Width(), r.Height(), RGB(255, 255, 255));
}
