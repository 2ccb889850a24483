#include "cli/Spreadsheet.h"

#include "cli/Interruption.h"
#include "cli/SheetXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The office reads the file and writes each sheet within this.
constexpr int kConvertMs = 120000;

// The office's program folder, as its own start finds it.
QString ProgramFolder()
{
    const QString uno = qEnvironmentVariable("UNO_PATH");
    if (!uno.isEmpty() && QFileInfo::exists(uno + QStringLiteral("/soffice")))
        return uno;
    if (QFileInfo::exists(QStringLiteral("/usr/lib/libreoffice/program/soffice")))
        return QStringLiteral("/usr/lib/libreoffice/program");
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return onPath.isEmpty() ? QString() : QFileInfo(QFileInfo(onPath).canonicalFilePath()).absolutePath();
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
    const QString program = ProgramFolder();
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
    const QString filter = QStringLiteral("fods");
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(program + QStringLiteral("/soffice"),
        { QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(workFolder + QStringLiteral("/calc-profile")).toString(),
            QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), out,
            QFileInfo(path).absoluteFilePath() });
    // In short waits, so that an interruption ends the office at once.
    for (int waited = 0; !office.waitForFinished(100); waited += 100) {
        if (waited < kConvertMs && !Interruption::received())
            continue;
        // The office's own process (soffice.bin) is a child of the one started.
        std::vector<pid_t> tree = Interruption::descendants(pid_t(office.processId()));
        tree.push_back(pid_t(office.processId()));
        Interruption::killAndClean(tree, 0, {}, 1000);
        office.waitForFinished();
        *error = Interruption::received()
            ? QStringLiteral("interrupted")
            : QStringLiteral("the office did not read it within %1 s").arg(kConvertMs / 1000);
        return false;
    }
    QFile result(out + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".fods"));
    if (!result.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the office could not read it as a spreadsheet");
        return false;
    }
    return SheetXml::read(result.readAll(), sheet, records, error);
}

} // namespace Spreadsheet
