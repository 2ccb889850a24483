/*
 * Starts the window program: names the application, installs error reporting and the office
 * backend, then shows the main form and runs the event loop.
 */
#include "Form1.h"
#include "MessageBox.h"
#include "OfficeBackend.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlemark"));
    QApplication::setApplicationVersion(QStringLiteral(BRINDLEMARK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brindlemark"));

    MessageBox::installAsErrorPresenter();
    OfficeBackend::RegisterOfficeBackend();

    int rc = 0;
    {
        Form1 form;
        form.show();
        rc = app.exec();
    }
    return rc;
}
