#include "cli/Spreadsheet.h"

#include "cli/Interruption.h"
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

bool read(
    const QString& path, const QString& sheet, const QString& workFolder, QByteArray* csv, QString* error)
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
    // Comma, quote, UTF-8 (76), from line 1, ..., cells as shown; then the sheet: the
    // first (1), or all (-1).
    const QString filter
        = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,%1")
              .arg(sheet.isEmpty() ? 1 : -1);
    if (!Convert(workFolder,
            { QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), out,
                QFileInfo(path).absoluteFilePath() },
            error))
        return false;
    // Each sheet written is named "NAME-SHEET.csv"; the first sheet alone is the one file.
    const QString prefix = QFileInfo(path).completeBaseName() + QLatin1Char('-');
    const QStringList written = QDir(out).entryList({ prefix + QStringLiteral("*.csv") }, QDir::Files);
    QStringList sheets;
    for (const QString& name : written)
        sheets << name.mid(prefix.size()).chopped(4);
    if (sheets.isEmpty()) {
        *error = QStringLiteral("the office could not read it as a spreadsheet");
        return false;
    }
    if (!sheet.isEmpty() && !sheets.contains(sheet)) {
        *error = QStringLiteral("it has no sheet \"%1\"; its sheets are %2")
                     .arg(sheet, sheets.join(QStringLiteral(", ")));
        return false;
    }
    QFile result(out + QLatin1Char('/') + prefix + (sheet.isEmpty() ? sheets.front() : sheet)
        + QStringLiteral(".csv"));
    if (!result.open(QIODevice::ReadOnly)) {
        *error = result.errorString();
        return false;
    }
    *csv = result.readAll();
    return true;
}

} // namespace Spreadsheet
