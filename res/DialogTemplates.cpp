// Index of the dialog templates. Each template lives in its own file of this folder as a
// function returning it; add a line here for a new one.
#include "res/Resources.h"

const DialogTemplate& AboutBoxTemplate();
const DialogTemplate& PlaybackTemplate();
const DialogTemplate& DetectTemplate();
const DialogTemplate& SquaredDisplacementTemplate();
const DialogTemplate& TwoComponentTemplate();
const DialogTemplate& DiffusionReportTemplate();
const DialogTemplate& AlignmentTemplate();
const DialogTemplate& DriftTemplate();
const DialogTemplate& CurveDialogTemplate();

const DialogTemplate* FindDialogTemplate(int id)
{
    using Getter = const DialogTemplate& (*)();
    static const Getter all[] = {
        &AboutBoxTemplate,
        &PlaybackTemplate,
        &DetectTemplate,
        &SquaredDisplacementTemplate,
        &TwoComponentTemplate,
        &DiffusionReportTemplate,
        &AlignmentTemplate,
        &DriftTemplate,
        &CurveDialogTemplate,
    };
    for (Getter g : all)
        if (g().id == id)
            return &g();
    return nullptr;
}
