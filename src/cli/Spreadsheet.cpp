#include "cli/Spreadsheet.h"

#include "cli/Interruption.h"
#include "cli/SheetXml.h"
#include "core/StepError.h"
#include "office/OfficeCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace {

// The office reads the file and writes each sheet within this.
constexpr int kConvertMs = 120000;

// Runs the office on `arguments` with a profile of its own under `workFolder`, as the
// word processor's office runs, and waits for its end. False with `error` when it could
// not start, was interrupted or took too long.
bool Convert(const QString& workFolder, const QStringList& arguments, QString* error)
{
    std::unique_ptr<OfficeCommand> command;
    try {
        command = std::make_unique<OfficeCommand>(workFolder + QStringLiteral("/calc"));
    } catch (const StepError& e) {
        *error = e.description();
        return false;
    }
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.setEnvironment(command->environment());
    for (int start = 0; start < 2; ++start) {
        office.start(command->program(), command->arguments(arguments));
        // In short waits, so that an interruption ends the office at once.
        for (int waited = 0; !office.waitForFinished(100); waited += 100) {
            if (waited < kConvertMs && !Interruption::received())
                continue;
            std::vector<pid_t> tree = Interruption::descendants(pid_t(office.processId()));
            tree.push_back(pid_t(office.processId()));
            Interruption::killAndClean(tree, 0, {}, 1000);
            office.waitForFinished();
            *error = Interruption::received()
                ? QStringLiteral("interrupted")
                : QStringLiteral("the office did not read it within %1 s").arg(kConvertMs / 1000);
            return false;
        }
        if (office.exitStatus() != QProcess::NormalExit || !OfficeCommand::wantsRestart(office.exitCode()))
            break;
    }
    return true;
}

} // namespace

namespace Spreadsheet {

bool isSpreadsheet(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char* known : { "xlsx", "xlsm", "xls", "ods", "fods" })
        if (suffix == QLatin1String(known))
            return true;
    return false;
}

bool read(const QString& path, const QString& sheet, const QString& workFolder,
    std::vector<CsvRecord>* records, QString* error)
{
    const QString program = OfficeCommand::programFolder();
    // Calc's own library: without it the office cannot open a spreadsheet at all.
    if (program.isEmpty() || !QFileInfo::exists(program + QStringLiteral("/libsclo.so"))) {
        *error = QStringLiteral("reading a spreadsheet needs the office's Calc; install libreoffice-calc "
                                "(sudo apt install libreoffice-calc), or save the sheet as CSV");
        return false;
    }
    const QString out = workFolder + QStringLiteral("/sheets");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    // As flat XML: every sheet with whether it is hidden, each cell as shown, merged cells
    // and error cells as such.
    if (!Convert(workFolder,
            { QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"), out,
                QFileInfo(path).absoluteFilePath() },
            error))
        return false;
    QFile result(out + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".fods"));
    if (!result.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the office could not read it as a spreadsheet");
        return false;
    }
    return SheetXml::read(result.readAll(), sheet, records, error);
}

} // namespace Spreadsheet
