/*
 * Runs the command-line tool against a PostgreSQL server the test controls, and checks what
 * reaches the shared notice register. initTestCase sets up the register as postgres and creates
 * alice, in the manager role, who records, and hank, in the hr role, who reads. Each test writes a
 * CSV with WriteRows, runs fill or register commands through m_cli, then reads back as hank with
 * Notices. Every test uses its own name prefix, because all of them share one register.
 * theServerStopsMidBatch stops and restarts m_server, so the tests after it need that restart to
 * succeed.
 */
#include "CliRun.h"
#include "PgServer.h"
#include "TestSupport.h"
#include "register/NoticeRegister.h"

#include <QFile>
#include <QSet>
#include <QTest>

namespace {

// Writes a header and `count` rows; prefix "Shard" with i = 3 gives "Shard 3,Shard-3,Late". A
// failed check here returns only from this helper, so the calling test carries on.
void WriteRows(const QString& path, const QString& prefix, int count)
{
    QFile data(path);
    QVERIFY(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "EmployeeName,EmployeeID,Infraction\n";
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("%1 %2,%1-%2,Late\n").arg(prefix).arg(i).toUtf8();
    QCOMPARE(data.write(text), text.size());
}

// The notices `reader` sees whose employee's name starts with `prefix`.
QList<RegisterRecord> Notices(const QString& reader, const QString& prefix)
{
    NoticeRegister reg(reader);
    NoticeRegister::Filter filter;
    // The filter matches names by their start: in pushALocalRegister, "Pushed 99" finds 99 and 990
    // to 999.
    filter.employee = prefix;
    QList<RegisterRecord> records;
    // A failed listing only warns and returns what was collected, so the caller's count comparison
    // is what fails.
    if (!reg.list(filter, &records))
        qWarning("%s", qPrintable(reg.error()));
    return records;
}

} // namespace

// Batches recording into a team's register on a server of the test's own: the server
// stopped in the middle, a batch split over four runs, and a register of one's own sent in.
class TestTeamBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_PG_SERVER(m_server);
        const CliResult init = m_cli.run({ "register", "init", "--register", at("postgres") });
        QVERIFY2(init.code == 0, qPrintable(init.err));
        QString out;
        // alice records through the manager role and hank reads through the hr role; psql output
        // is shown if the roles can't be made.
        QVERIFY2(m_server.psql("postgres",
                     "CREATE ROLE alice LOGIN IN ROLE brindlemark_manager;"
                     "CREATE ROLE hank LOGIN IN ROLE brindlemark_hr;",
                     &out),
            qPrintable(out));
    }

    // Every notice written, the records kept in the outbox and sent once when it is back.
    void theServerStopsMidBatch()
    {
        const QString folder = m_cli.tmp() + "/stopped";
        WriteRows(m_cli.tmp() + "/stopped.csv", "Stopped", 200);
        QProcess batch;
        m_cli.start(batch,
            { "fill", "--data", m_cli.tmp() + "/stopped.csv", "--output", folder, "--progress", "--jobs", "2",
                "--register", at("alice") });
        QByteArray err;
        // Reads progress until it reaches 60 of 200, so the server goes down partway through the
        // batch; the loop also ends if the batch exits first.
        while (!err.contains("[60/200]") && batch.state() == QProcess::Running) {
            batch.waitForReadyRead(60000);
            err += batch.readAllStandardError();
        }
        QVERIFY(m_server.stop());
        // The batch must still exit 0 and write all 200 files without the server, with the
        // fallback message printed once rather than once per notice.
        QVERIFY(batch.waitForFinished(600000));
        err += batch.readAllStandardError();
        QCOMPARE(batch.exitCode(), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 200);
        QCOMPARE(err.count("recorded locally; it will be sent to"), 1);
        QVERIFY2(err.contains("are not in the register"), err.constData());

        QVERIFY(m_server.start());
        const CliResult sync = m_cli.run({ "register", "sync", "--register", at("alice") });
        QVERIFY2(sync.code == 0, qPrintable(sync.err));
        // After the restart and one sync, hank must see 200 records with 200 distinct file paths,
        // so nothing was recorded twice.
        const QList<RegisterRecord> records = Notices(at("hank"), "Stopped ");
        QCOMPARE(records.size(), 200);
        QSet<QString> files;
        for (const RegisterRecord& r : records)
            files.insert(r.filePath);
        QCOMPARE(files.size(), 200);
        const CliResult verify = m_cli.run({ "register", "verify", "--register", at("hank") });
        QVERIFY2(verify.code == 0, qPrintable(verify.out + verify.err));
        // Sent once: a second sync finds nothing waiting.
        QVERIFY(m_cli.run({ "register", "sync", "--register", at("alice") }).out.startsWith("0 records"));
    }

    // Four runs started by GNU parallel write each row once, into one folder and one register.
    void fourShards()
    {
        const QString folder = m_cli.tmp() + "/shards";
        WriteRows(m_cli.tmp() + "/shards.csv", "Shard", 22);
        QProcess parallel;
        parallel.setProcessEnvironment(m_cli.environment());
        parallel.setProcessChannelMode(QProcess::ForwardedChannels);
        // parallel replaces {} with 1 to 4, giving each run --shard k/4; --halt now,fail=1 stops
        // the other runs when one fails. Output goes to this process's own channels.
        parallel.start("parallel",
            { "--quote", "--halt", "now,fail=1", "-j4", BRINDLEMARK_EXE, "fill", "--data",
                m_cli.tmp() + "/shards.csv", "--output", folder, "--format", "pdf", "--jobs", "1",
                "--register", at("alice"), "--shard", "{}/4", ":::", "1", "2", "3", "4" });
        QVERIFY(parallel.waitForFinished(600000));
        QCOMPARE(parallel.exitCode(), 0);
        const QStringList written = QDir(folder).entryList(QDir::Files);
        QCOMPARE(written.size(), 22);
        // Files are numbered by row across all shards, from 001 for Shard 1 to 022 for Shard 22.
        QVERIFY2(written.contains("001-Shard-1.pdf") && written.contains("022-Shard-22.pdf"),
            qPrintable(written.join(' ')));
        const QList<RegisterRecord> records = Notices(at("hank"), "Shard ");
        QSet<QString> files;
        for (const RegisterRecord& r : records)
            files.insert(r.filePath);
        QCOMPARE(records.size(), 22);
        QCOMPARE(files.size(), 22);
    }

    // A register of one's own sent in: times and hashes kept, nothing sent twice.
    void pushALocalRegister()
    {
        const QString local = m_cli.tmp() + "/mine.sqlite";
        {
            NoticeRegister mine(local);
            QList<RegisterRecord> records;
            for (int i = 0; i < 1000; ++i) {
                RegisterRecord r;
                r.recordedUtc
                    = QStringLiteral("2025-03-04T05:06:07.%1Z").arg(i % 1000, 3, 10, QLatin1Char('0'));
                r.localDate = "2025-03-04";
                r.values = QStringList { QStringLiteral("Pushed %1").arg(i), "Ann", "", "", "", "", "", "",
                    QStringLiteral("P-%1").arg(i) };
                r.filePath = QStringLiteral("/old/%1.doc").arg(i);
                // Each hash is 64 copies of one letter from 'a' to 'f', chosen by i % 6; for i =
                // 999 that is 3, giving 'd'.
                r.fileSha256 = QString(64, QLatin1Char('a' + i % 6));
                records << r;
            }
            // The block closes `mine` before the push opens the same file.
            QVERIFY2(mine.addAll(records), qPrintable(mine.error()));
        }
        const CliResult push = m_cli.run({ "register", "push", local, "--register", at("alice") });
        QVERIFY2(push.code == 0, qPrintable(push.err));
        QVERIFY2(push.out.startsWith("1000 records sent"), qPrintable(push.out));
        // Pushing the same file again must send nothing and report all 1000 as already there.
        const CliResult again = m_cli.run({ "register", "push", local, "--register", at("alice") });
        QVERIFY2(again.out.contains("0 records sent") && again.out.contains("1000 there already"),
            qPrintable(again.out));
        const QList<RegisterRecord> records = Notices(at("hank"), "Pushed 99");
        QCOMPARE(records.size(), 11); // 99, 990 to 999
        // The test expects the front record to be "Pushed 999", the one with the latest time.
        const RegisterRecord& last = records.front();
        QCOMPARE(last.employeeName(), QStringLiteral("Pushed 999"));
        QCOMPARE(last.recordedUtc, QStringLiteral("2025-03-04T05:06:07.999Z"));
        QCOMPARE(last.fileSha256, QString(64, QLatin1Char('a' + 999 % 6)));
        const CliResult verify = m_cli.run({ "register", "verify", "--register", at("hank") });
        QVERIFY2(verify.code == 0, qPrintable(verify.out + verify.err));
    }

private:
    QString at(const char* user) const { return m_server.address(QLatin1String(user)); }

    CliRunner m_cli;
    PgServer m_server;
};

QTEST_GUILESS_MAIN(TestTeamBatch)
#include "TestTeamBatch.moc"
