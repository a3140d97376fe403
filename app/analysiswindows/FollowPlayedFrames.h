// The analysis dialogs that follow the frame loop: after every played frame, hand edit and new
// selection (the hooks' refreshCurves), the visible dialog recomputes on the user-interface
// thread. Each dialog adds itself after those already following.
#pragma once

#include "platform/Services.h"
#include "tracking/FrameLoop.h"

#include <QPointer>

#include <functional>

// Chains `refresh` of `dialog`, run while the dialog is visible, after the hooks' present
// refresh; returns that one (for a dialog that puts it back when it goes).
template <class Dialog>
std::function<void()> FollowPlayedFrames(tracking::FrameLoopHooks& hooks, Dialog* dialog,
                                         std::function<void(Dialog&)> refresh)
{
    std::function<void()> previous = hooks.refreshCurves;
    QPointer<Dialog> self(dialog);
    hooks.refreshCurves = [self, previous, refresh] {
        if (previous)
            previous();
        PostToGuiThread([self, refresh] {
            if (self && self->isVisible())
                refresh(*self);
        });
    };
    return previous;
}
