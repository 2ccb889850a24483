#include "app/DisplayCheck.h"
#include "app/MainWindow.h"
#include "app/RegisterWiring.h"
#include "app/TerminationSignals.h"
#include "cli/CommandLine.h"
#include "core/Settings.h"
#include "office/OfficeBackend.h"
#include "widgets/MessageBox.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Before any thread exists: a late write to an office that has just ended must be an
    // error of that write, not the end of the program.
    TerminationSignals::ignoreBrokenPipes();

    if (RegisterWiring::wanted(argc, argv))
        return RegisterWiring::run(argc, argv, BRINDLEMARK_VERSION);
    // A command or a long option means the command line, which needs no display.
    if (CommandLine::wanted(argc, argv))
        return CommandLine::run(argc, argv, BRINDLEMARK_VERSION);

    if (!DisplayCheck::available(argc, argv)) {
        std::fputs(DisplayCheck::missingText(), stderr);
        return 2;
    }
    TerminationSignals::catchEarly();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlemark"));
    QApplication::setApplicationVersion(QStringLiteral(BRINDLEMARK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.example.brindlemark"));

    MessageBox::installAsErrorPresenter();
    OfficeBackend::RegisterOfficeBackend();
    // Read at the start: the window's PDFs are PDF/A-2b unless the setting says PdfA=0.
    OfficeBackend::setPdfArchive(
        GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("PdfA")).trimmed() != QLatin1String("0"));
    TerminationSignals termination;

    int rc = 0;
    {
        MainWindow form;
        QObject::connect(&termination, &TerminationSignals::received, &form, &MainWindow::endProgram);
        form.start();
        RegisterWiring::connect(form);
        form.show();
        rc = app.exec();
    }
    OfficeBackend::ExitOfficeBackend();
    return rc;
}
