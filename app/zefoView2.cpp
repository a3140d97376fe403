/*
 * Sets up the pane without scroll bars and gives typed access to its document.
 */
#include "app/zefoView2.h"

#include "app/CzefoDoc.h"

zefoView2::zefoView2()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

zefoView2::~zefoView2() = default;

// The cast is unchecked: the attached document must be a CzefoDoc.
CzefoDoc* zefoView2::GetDocument() const { return static_cast<CzefoDoc*>(View::GetDocument()); }
