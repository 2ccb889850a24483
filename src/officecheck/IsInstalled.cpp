#include "officecheck/IsInstalled.h"

#include "widgets/MessageBox.h"
#include "office/WordSurface.h"

namespace IsInstalled {

void CheckWordInstalled()
{
    // Every failure inside is swallowed: a failed creation only shapes the message.
    Word::Application app;
    try {
        app = Word::CreateObject(QStringLiteral("Word.Application"));
    } catch (...) {
    }
    if (app.isNothing()) {
        MessageBox::show(QStringLiteral("Word is not installed on this computer. You need to have it installed to use "
                                        "this software."),
                         MessageBox::OkOnly);
    } else {
        try {
            app.quit();
        } catch (...) {
        }
    }
    app.release();
}

} // namespace IsInstalled
