// Which office reads a spreadsheet, and with which settings: a stand-in office (a script
// named soffice.bin) found where the word processor's office is found.
#include "cli/Spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSpreadsheetOffice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // An office folder as OfficeLocation takes one, whose soffice.bin writes one sheet
    // ("Ann") and keeps its arguments and its profile's settings beside it.
    QString standInOffice()
    {
        const QString folder = m_dir.filePath("office/program");
        QDir().mkpath(folder);
        for (const char* name : { "fundamentalrc", "libsclo.so" }) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
        }
        QFile bin(folder + QStringLiteral("/soffice.bin"));
        bin.open(QIODevice::WriteOnly);
        bin.write(
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "printf '%s\\n' \"$@\" > \"$here/arguments\"\n"
            "for a in \"$@\"; do case \"$a\" in\n"
            "  -env:UserInstallation=file://*) profile=${a#-env:UserInstallation=file://} ;;\n"
            "esac; last=$a; done\n"
            "cp \"$profile/user/registrymodifications.xcu\" \"$here/settings\"\n"
            "while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
            "name=$(basename \"$last\"); cat > \"$out/${name%.*}.fods\" <<'EOF'\n"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
            " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
            " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
            "<table:table table:name=\"Sheet1\"><table:table-row><table:table-cell><text:p>EmployeeName</text:p>"
            "</table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>Ann</text:p>"
            "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
            "</office:document>\nEOF\n");
        bin.close();
        bin.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }

private slots:
    // The office of UNO_PATH (as for the word processor) reads the sheet, its profile
    // locked down as the word processor's: no macros, no web.
    void sheetIsReadByTheWordProcessorsOffice()
    {
        const QString office = standInOffice();
        qputenv("UNO_PATH", QFile::encodeName(office));
        QFile sheet(m_dir.filePath("staff.xlsx"));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.close();
        std::vector<CsvRecord> rows;
        QString error;
        QDir().mkpath(m_dir.filePath("work"));
        const bool read
            = Spreadsheet::read(sheet.fileName(), QString(), m_dir.filePath("work"), &rows, &error);
        qunsetenv("UNO_PATH");
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[1].values, QStringList { "Ann" });
        QFile settings(office + QStringLiteral("/settings"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray xcu = settings.readAll();
        for (const char* setting : { "\"ooInetHTTPProxyName\"", "\"ooInetHTTPSProxyName\"",
                 "\"BlockUntrustedRefererLinks\"", "\"DisableMacrosExecution\"",
                 "<item oor:path=\"/org.openoffice.Office.Calc/Filter/Import/VBA\"><prop oor:name=\"Load\"" })
            QVERIFY2(xcu.contains(setting), setting);
    }
};

QTEST_GUILESS_MAIN(TestSpreadsheetOffice)
#include "TestSpreadsheetOffice.moc"
