// libtiff's warnings and errors as the application's message boxes.
#include "imagelib/CpImageTIF.h"
#include "platform/Services.h"

void ConnectTiffMessageBoxes()
{
    // The message-box service runs the box on the user-interface thread, also when the
    // playback worker decodes, and blocks the caller until the user has answered.
    SetTiffMessageSink([](TiffMessageKind kind, const std::string& caption, const std::string& text) {
        MsgBox::Show(text, MB_OK | (kind == TiffMessageKind::Warning ? MB_ICONINFORMATION : MB_ICONWARNING), caption);
    });
}
