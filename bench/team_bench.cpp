// A team's register on a PostgreSQL server of the bench's own (commits flushed to disk):
// recording one notice over the local socket, eight writers at once, listing one employee
// among 1,000,000 records (command line and window), and a 1,000-row PDF batch recording
// into the server against the same batch recording into a file.
//   QT_QPA_PLATFORM=offscreen build/bench/team_bench [records] [batch rows] [nosync]
#include "PgServer.h"
#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"
#include "registerwindow/RegisterWindow.h"

#include "BenchTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Nine values for one notice. Names and IDs repeat every 5,000, so n = 4242 and n = 9242 both give
// "Employee 4242 Surname" and "E004242", with the ID padded to six digits.
QStringList Values(int n)
{
    return { QStringLiteral("Employee %1 Surname").arg(n % 5000), QStringLiteral("Manager"),
        QStringLiteral("Sales"), QStringLiteral("Late"), QString(), QString(), QStringLiteral("Clerk"),
        QStringLiteral("1 May 2026"), QStringLiteral("E%1").arg(n % 5000, 6, 10, QLatin1Char('0')) };
}

// A batch of `rows` PDFs recording into `where`: seconds from start to exit.
double Batch(const QString& home, const QString& where, int rows)
{
    // Writes a CSV with a header and `rows` lines named "Batch 0", "Batch 1" and so on, replacing
    // any earlier file.
    const QString data = home + QStringLiteral("/rows.csv");
    QFile f(data);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("EmployeeName,EmployeeID,Infraction\n");
    for (int i = 0; i < rows; ++i)
        f.write(QStringLiteral("Batch %1,B%1,Late\n").arg(i).toUtf8());
    f.close();
    // The output folder is named by a hash of `where`, so the file batch and the server batch
    // write to different places.
    const QString out = home + QStringLiteral("/out-%1").arg(qHash(where));
    QElapsedTimer t;
    t.start();
    QProcess p;
    // The child's errors go straight to the bench's error stream, where a failing batch shows why.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(BRINDLEMARK_EXE),
        { "fill", "--data", data, "--output", out, "--format", "pdf", "--register", where });
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "the batch into %s failed\n", qPrintable(where));
    // The seconds include the program's own start and exit, not only the recording.
    return Ms(t) / 1000.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("bench"));
    // A first argument that is not a number gives 0 records.
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    QTemporaryDir home;
    // Both XDG folders point into the temporary home, so the program's data and settings stay out
    // of the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    // "nosync" as the third argument: a server that does not flush its commits, to tell the
    // disk's share from the program's.
    PgServer server(!(argc > 3 && QByteArray(argv[3]) == "nosync"));
    // A server that failed to start leaves its reason in error(), and the bench stops there.
    if (!server.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    QString out;
    NoticeRegister owner(server.address(QStringLiteral("postgres")));
    // The owner's connection initializes the register, then two login roles are made, alice as
    // manager and hank as HR. Either failure stops the bench and prints both messages.
    if (!owner.initialize(&out)
        || !server.psql(QStringLiteral("postgres"),
            QStringLiteral("CREATE ROLE alice LOGIN IN ROLE brindlemark_manager; "
                           "CREATE ROLE hank LOGIN IN ROLE brindlemark_hr"),
            &out)) {
        std::fprintf(stderr, "%s %s\n", qPrintable(owner.error()), qPrintable(out));
        return 1;
    }
    const QString alice = server.address(QStringLiteral("alice"));
    const QString hank = server.address(QStringLiteral("hank"));

    // One notice at a time, as the window and every worker record.
    NoticeRecording::useRegister(alice);
    const QString notice = home.path() + QStringLiteral("/notice.pdf");
    {
        QFile f(notice);
        f.open(QIODevice::WriteOnly);
        // A 25,088-byte file of 'n' is the notice each recording carries.
        f.write(QByteArray(25088, 'n'));
    }
    std::vector<double> one;
    QElapsedTimer t;
    // 500 recordings run one after another. The first failure ends the bench with its message, so
    // the median is printed only when all of them succeed.
    for (int i = 0; i < 500; ++i) {
        t.restart();
        const NoticeRecording::Outcome o = NoticeRecording::record(Values(i), notice, QString());
        one.push_back(Ms(t));
        if (!o.recorded) {
            std::fprintf(stderr, "%s\n", qPrintable(o.message));
            return 1;
        }
    }
    std::printf("recording one notice into the server: median %.2f ms (target 10)\n", Median(one));

    // Eight programs recording at once.
    t.restart();
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 8; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        // Each writer records 500 notices as alice under its own prefix, w0 to w7, which makes the
        // 4,000 in the printed rate.
        writers.back()->start(
            QStringLiteral(RECORD_NOTICES), { alice, QStringLiteral("500"), QStringLiteral("w%1").arg(i) });
    }
    for (auto& w : writers)
        w->waitForFinished(-1);
    const double seconds = Ms(t) / 1000.0;
    NoticeRegister::Verification v;
    NoticeRegister checker(hank);
    // hank checks the chain the writers built. It is reported intact only when the check runs and
    // finds nothing.
    const bool intact = checker.verify(&v) && v.findings.isEmpty();
    std::printf("8 writers, 4,000 records: %.0f records a second together (target 500), chain %s\n",
        4000 / seconds, intact ? "intact" : "BROKEN");

    // A register of a million notices: what listing one employee costs.
    t.restart();
    // Setting session_replication_role to replica keeps ordinary triggers from firing, so the rows
    // go in by plain INSERT. Their IDs start at 1,000,001, clear of the rows above, and cycle
    // every 20,000 (M000000 to M019999), so M004242 matches 50 rows of a million. ANALYZE gives
    // the planner current statistics for the lookups that follow.
    server.psql(QStringLiteral("postgres"),
        QStringLiteral(
            "SET session_replication_role = replica;"
            "INSERT INTO brindlemark.register_entry (id, kind, recorded_utc, local_date, employee_name, "
            "manager,"
            " department, infraction, improvement, consequences, job_title, notice_date, employee_id,"
            " employee_key, employee_search, name_key, file_path, file_format, file_size, file_sha256,"
            " template_path, template_sha256, program_version, login, host, removed_count, removal_reason,"
            " removed_digest, previous_hash, hash, origin, signer_fingerprint, recorded_by)"
            " SELECT 1000000 + g, 'notice', '2025-01-01T00:00:00.000Z', '2025-01-01',"
            " 'Employee ' || (g % 20000) || ' Surname', 'Manager', 'Sales', 'Late', '', '', 'Clerk', '1 May',"
            " 'M' || lpad((g % 20000)::text, 6, '0'), 'm' || lpad((g % 20000)::text, 6, '0'),"
            " 'employee ' || (g % 20000) || ' surname' || chr(10) || 'm' || lpad((g % 20000)::text, 6, '0'),"
            " 'employee ' || (g % 20000) || ' surname', '/n/' || g || '.pdf', 'pdf', 1, '', '', '', 'bench',"
            " 'u', 'h', 0, '', '', 'p' || g, 'h' || g, '', '', 'hank'"
            " FROM generate_series(1, %1) g; ANALYZE brindlemark.register_entry;")
            .arg(total),
        &out);
    // Only the first 200 characters of psql's output are shown.
    std::printf("%d records loaded in %.0f s %s\n", total, Ms(t) / 1000.0, qPrintable(out.left(200)));
    std::vector<double> cli;
    // Seven runs of the command line. Each waits at most Qt's default 30 seconds, and a failing
    // run prints its errors.
    for (int i = 0; i < 7; ++i) {
        QProcess p;
        t.restart();
        p.start(QStringLiteral(BRINDLEMARK_EXE),
            { "register", "list", "--employee", "M004242", "--register", hank });
        p.waitForFinished();
        cli.push_back(Ms(t));
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    }
    std::printf(
        "brindlemark register list --employee among %d: median %.1f ms (target 150)\n", total, Median(cli));
    std::vector<double> window;
    int rows = 0;
    for (int i = 0; i < 7; ++i) {
        t.restart();
        // A new window is built each time, so the time includes building it as well as loading the
        // one employee's rows; `rows` keeps the last count.
        RegisterWindow w(hank, QStringLiteral("M004242"));
        w.reload();
        window.push_back(Ms(t));
        rows = w.table()->model()->rowCount();
    }
    std::printf(
        "window opened on one employee (%d rows): median %.1f ms (target 100)\n", rows, Median(window));

    // The same PDF batch recording into the server and into a file.
    const int batchRows = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    const double intoFile = Batch(home.path(), home.path() + QStringLiteral("/file.sqlite"), batchRows);
    const double intoServer = Batch(home.path(), alice, batchRows);
    // The difference is shown as a share of the file time: 20.0 s into a file and 21.0 s into the
    // server prints +5%.
    std::printf("%d-row PDF batch: %.1f s recording into a file, %.1f s into the server (%+.0f%%, target "
                "within 10%%)\n",
        batchRows, intoFile, intoServer, (intoServer / intoFile - 1) * 100);
    return 0;
}
