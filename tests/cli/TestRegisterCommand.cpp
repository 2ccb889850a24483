/*
 * Seeds a notice register with four records and their files directly through NoticeRegister, then
 * runs "brindlemark register" subcommands against it through CliRunner and checks their output and
 * exit status. sqlite() reads and changes the database without going through the program, to prove
 * usage errors write nothing and to tamper with a record. The slots depend on QtTest's declaration
 * order: list and show expect records 1 to 4 exactly as initTestCase made them, and
 * verifyForgetAndPurge, declared last, removes and changes records.
 */
#include "CliRun.h"
#include "register/NoticeRegister.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// A notice as the program would have recorded it, `daysAgo` days back, its file written.
void Add(NoticeRegister& reg, const QString& folder, const QString& name, const QString& id, int daysAgo)
{
    // The file is named "<name>-<id>.pdf". Both "Jane Doe" records therefore share one path, and
    // the later Add overwrites the earlier file, which is the "1 replaced" that verify reports.
    const QString file = folder + QStringLiteral("/%1-%2.pdf").arg(name, id);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("notice " + name.toUtf8());
    f.close();
    // The record is dated `daysAgo` days back in local time, stored both as a UTC stamp and as a
    // local ISO date.
    const QDateTime when = QDateTime::currentDateTime().addDays(-daysAgo);
    RegisterRecord r;
    r.recordedUtc = NoticeRegister::utcStamp(when);
    r.localDate = when.date().toString(Qt::ISODate);
    // These values test quoting and layout: a comma and quotes, an embedded newline, a leading '-'
    // that a spreadsheet could read as a formula, and empty fields. The ID is last.
    r.values
        = QStringList { name, "Ann, \"the\" Boss", "Sales", "Late\nagain", "-be on time", "", "", "", id };
    r.filePath = file;
    r.fileFormat = QStringLiteral("pdf");
    // Size and hash come from the file just written, so verify finds it intact until it is
    // removed.
    r.fileSize = f.size();
    r.fileSha256 = FileSha256(file);
    QVERIFY2(reg.add(r), qPrintable(reg.error()));
}

} // namespace

// "brindlemark register ..." on a register written beforehand: listing in each format and
// with each filter, one record whole, verify's findings and status, erasure and retention.
class TestRegisterCommand : public QObject
{
    Q_OBJECT

    CliRunner m_cli;
    QTemporaryDir m_files;

    // Output and errors are joined and trimmed, so a successful UPDATE returns an empty string.
    QString sqlite(const QString& sql) const
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), { m_cli.registerFile(), sql });
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_cli.data()));
        // The register's key where the program looks for it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_cli.config()));
        NoticeRegister reg(m_cli.registerFile());
        // These become records 1 to 4, aged 900, 400, 30 and 0 days; the filters and purge below
        // are worked out from these ages.
        Add(reg, m_files.path(), QStringLiteral("Jane Doe"), QStringLiteral("E-17"), 900);
        Add(reg, m_files.path(), QStringLiteral("John Roe"), QStringLiteral("E-18"), 400);
        Add(reg, m_files.path(), QStringLiteral("Jane Doe"), QStringLiteral("E-17"), 30);
        Add(reg, m_files.path(), QStringLiteral("Zoë Ærø"), QStringLiteral("E-19"), 0);
    }

    void nothingRecordedYet()
    {
        CliRunner empty;
        const CliResult list = empty.run({ "register", "list" });
        QCOMPARE(list.code, 0);
        // The header is the only line, and neither listing nor verify creates a register file.
        QCOMPARE(list.out.count(QLatin1Char('\n')), 1); // the header alone
        QCOMPARE(empty.run({ "register" }).out, list.out); // no display: the list
        QCOMPARE(empty.run({ "register", "verify" }).code, 0);
        QVERIFY(!QFile::exists(empty.registerFile()));
    }

    void list_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ids"); // the records, in order
        // lastYear is 365 days back. Records 3 (30 days) and 4 (0 days) fall after it, and records
        // 1 (900 days) and 2 (400 days) fall before it.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString lastYear = QDate::currentDate().addDays(-365).toString(Qt::ISODate);
        QTest::addRow("all, newest first") << QStringList() << QStringList { "4", "3", "2", "1" };
        // The match ignores case and also searches the ID, so "e-18" finds record 2.
        QTest::addRow("name in other case")
            << QStringList { "--employee", "jANE doe" } << QStringList { "3", "1" };
        QTest::addRow("part of the ID") << QStringList { "--employee", "e-18" } << QStringList { "2" };
        QTest::addRow("non-ASCII case") << QStringList { "--employee", "ÆRØ" } << QStringList { "4" };
        // No name or ID contains '_', so treating it as a literal character lists nothing, where a
        // LIKE wildcard would have matched every record.
        QTest::addRow("a wildcard is a character") << QStringList { "--employee", "_" } << QStringList();
        QTest::addRow("since") << QStringList { "--since", lastYear } << QStringList { "4", "3" };
        QTest::addRow("until") << QStringList { "--until", lastYear } << QStringList { "2", "1" };
        // Both bounds include the day itself, so a one-day range still returns record 4.
        QTest::addRow("since and until the same day")
            << QStringList { "--since", today, "--until", today } << QStringList { "4" };
    }
    void list()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ids);
        const CliResult json = m_cli.run(QStringList { "register", "list", "--format", "json" } + args);
        QVERIFY2(json.code == 0, qPrintable(json.err));
        QStringList got;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.out.toUtf8()).array())
            got << QString::number(v.toObject().value("record").toInteger());
        QCOMPARE(got, ids);

        const CliResult table = m_cli.run(QStringList { "register", "list" } + args);
        QCOMPARE(table.code, 0);
        const QStringList lines = table.out.split('\n', Qt::SkipEmptyParts);
        // One header line followed by one line per record, each starting with its number and a
        // space.
        QCOMPARE(lines.size(), ids.size() + 1);
        QVERIFY(lines[0].startsWith("No.  Date"));
        for (int i = 0; i < ids.size(); ++i)
            QVERIFY2(lines[i + 1].startsWith(ids[i] + ' '), qPrintable(lines[i + 1]));
    }

    void csvAndShowKeepEveryValue()
    {
        const CliResult csv = m_cli.run({ "register", "list", "--employee", "E-18", "--format", "csv" });
        QCOMPARE(csv.code, 0);
        // The CSV starts with a byte-order mark and ends each row with CRLF.
        QVERIFY2(csv.out.startsWith("\uFEFFRecord,Kind,Recorded (UTC),Date,Employee name,Manager,"),
            qPrintable(csv.out));
        QVERIFY(csv.out.contains(",Previous record's hash,Hash\r\n"));
        // The leading '-' gains an apostrophe, so the value stays text in a spreadsheet.
        QVERIFY2(csv.out.contains(",\"'-be on time\","), qPrintable(csv.out)); // text, not a formula
        // Inner quotes are doubled, and the newline stays inside a quoted field.
        QVERIFY2(csv.out.contains(",John Roe,\"Ann, \"\"the\"\" Boss\",Sales,\"Late\nagain\","),
            qPrintable(csv.out));
        const CliResult show = m_cli.run({ "register", "show", "2" });
        QCOMPARE(show.code, 0);
        QVERIFY(show.out.contains("employee_name: John Roe\n"));
        // A value's continuation lines are indented by two spaces.
        QVERIFY(show.out.contains("infraction: Late\n  again\n"));
        QVERIFY(show.out.contains("file: " + m_files.path() + "/John Roe-E-18.pdf\n"));
        // A missing record gives status 1, unlike the usage errors, which give 2.
        QCOMPARE(m_cli.run({ "register", "show", "99" }).code, 1);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("unknown command") << QStringList { "register", "drop" };
        QTest::addRow("bad date") << QStringList { "register", "list", "--since", "8/12/2026" };
        QTest::addRow("bad format") << QStringList { "register", "list", "--format", "xml" };
        QTest::addRow("show without number") << QStringList { "register", "show" };
        QTest::addRow("forget without ID") << QStringList { "register", "forget" };
        QTest::addRow("bad age") << QStringList { "register", "purge", "--older-than", "2 years" };
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        // The row count is taken before and after the run to show that a usage error writes
        // nothing.
        const QByteArray before = sqlite("SELECT COUNT(*) FROM register_entry").toUtf8();
        const CliResult r = m_cli.run(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith("brindlemark register: "));
        QCOMPARE(sqlite("SELECT COUNT(*) FROM register_entry").toUtf8(), before);
    }

    // Runs last: it changes the register.
    void verifyForgetAndPurge()
    {
        CliResult r = m_cli.run({ "register", "verify" });
        QCOMPARE(r.code, 0);
        // Two notices were written under one name: the older file is replaced, not changed.
        QCOMPARE(r.out, QStringLiteral("4 records, 4 files (1 replaced by a later notice): all intact.\n"));

        // "e-17" matches records 1 and 3 regardless of case. Their shared file is listed once, and
        // this removal becomes record 5.
        r = m_cli.run({ "register", "forget", "--employee", "e-17" });
        QCOMPARE(r.code, 0);
        const QString jane = m_files.path() + QStringLiteral("/Jane Doe-E-17.pdf");
        QCOMPARE(r.out,
            QStringLiteral("2 records removed.\nThe notices' files are still there; delete them if they must "
                           "go too:\n  %1\n")
                .arg(jane));
        // "12m" reaches back about a year. After the forget, only record 2 (400 days) is that old;
        // record 4 is new, and removal entry 5 was just written.
        r = m_cli.run({ "register", "purge", "--older-than", "12m", "--dry-run" });
        QCOMPARE(r.out.section('\n', 0, 0), QStringLiteral("1 record would be removed:"));
        r = m_cli.run({ "register", "purge", "--older-than", "12m" });
        QCOMPARE(r.out, QStringLiteral("1 record removed.\n"));
        r = m_cli.run({ "register", "verify" });
        QCOMPARE(r.code, 0);
        // Records 4, 5 and 6 remain, the last two being removal entries, and record 4's is the
        // only file left.
        QCOMPARE(r.out, QStringLiteral("3 records, 1 file: all intact.\n"));
        // The removals are listed where they happened.
        r = m_cli.run({ "register", "list" });
        QVERIFY2(r.out.contains(QStringLiteral("(removal of 1 record)")), qPrintable(r.out));
        QCOMPARE(sqlite("SELECT COUNT(*) FROM register_entry WHERE employee_name LIKE 'Jane%'"),
            QStringLiteral("0"));
        const CliResult removals = m_cli.run({ "register", "show", "6" });
        QVERIFY(removals.out.contains("removal_reason: retention: older than 12m\n"));

        // A changed record, a changed file and a missing file: a line each, status 1.
        QCOMPARE(sqlite("UPDATE register_entry SET department = 'Legal' WHERE id = 4"), QString());
        QFile::remove(m_files.path() + QStringLiteral("/Zoë Ærø-E-19.pdf"));
        r = m_cli.run({ "register", "verify" });
        QCOMPARE(r.code, 1);
        // Each finding gets its own line, followed by the summary with its count of two.
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
            QStringList({ "record 4 was changed outside the program",
                "record 4: the file " + m_files.path() + "/Zoë Ærø-E-19.pdf is missing",
                "3 records, 1 file: 2 findings." }));
    }
};

QTEST_GUILESS_MAIN(TestRegisterCommand)
#include "TestRegisterCommand.moc"
