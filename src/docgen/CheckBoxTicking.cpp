/*
 * Walks the document's form fields inside step 161 and skips anything that is not a check box or
 * has no box key. It compares each remaining key with the notice's one warning level and its list
 * of offences.
 */
#include "docgen/CheckBoxTicking.h"

#include "core/Discipline.h"
#include "core/ReportingProcedure.h"
#include "docgen/TemplateFill.h"
#include "office/WordSurface.h"

void TickCheckBoxes(ReportingProcedure& proc, const NoticeWindows& windows, Word::Document& doc)
{
    const QString level = windows.warningLevel();
    const QStringList offences = windows.offences();
    if (level.isEmpty() && offences.isEmpty())
        return;
    proc.step(161, [&] {
        for (Word::FormField& field : doc.FormFields()) {
            if (field.Type() != Word::wdFieldFormCheckBox)
                continue;
            const QString key = Discipline::boxKey(field.Name(), field.Caption());
            if (key.isEmpty())
                continue;
            // Every keyed box not matched is cleared, so a tick from the template or an earlier
            // run is undone.
            const bool wanted = key == level || offences.contains(key);
            Word::CheckBox box = field.CheckBox();
            // Only boxes whose state differs are written.
            if (box.Value() != wanted)
                box.Value(wanted);
        }
    });
}
