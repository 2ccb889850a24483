// The register with 100,000 notices: opening the window on one employee, the command line's
// list of one employee end to end, and what recording adds to a save.
//   QT_QPA_PLATFORM=offscreen build/bench/register_bench [records]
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
#include <vector>

namespace {

// Values() takes the employee as n modulo this count, so 100,000 notices give each of the 5,000
// employees 20 notices; for example n = 6234 and n = 1234 both belong to employee 1234.
constexpr int kEmployees = 5000;

// Builds the nine field values of notice n. The manager, department and occasion count cycle with
// periods 97, 31 and 7, so the values vary. The employee number is zero-padded to six digits:
// employee 1234 becomes "E001234", the same string the bench searches for below.
QStringList Values(int n)
{
    const int employee = n % kEmployees;
    return { QStringLiteral("Employee %1 Surname").arg(employee), QStringLiteral("Manager %1").arg(n % 97),
        QStringLiteral("Department %1").arg(n % 31), QStringLiteral("Late on %1 occasions").arg(n % 7),
        QStringLiteral("Arrive on time"), QStringLiteral("A written warning"), QStringLiteral("Clerk"),
        QStringLiteral("1 May 2026"), QStringLiteral("E%1").arg(employee, 6, 10, QLatin1Char('0')) };
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("bench"));
    // A non-numeric argument converts to 0, and then no records are written.
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir home;
    // Both variables must be set before registerPath() runs on the next line, so the register and
    // its settings land inside the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    const QString path = NoticeRecording::registerPath();

    QElapsedTimer t;
    t.start();
    {
        // The scope closes this connection before the checkpoint below runs in another process.
        NoticeRegister reg(path);
        const QDateTime start = QDateTime::currentDateTime().addYears(-3);
        // The inner loop advances done, so the outer loop has no step of its own. Records go in
        // chunks of 10,000, so 100,000 records take ten addAll calls.
        for (int done = 0; done < total;) {
            QList<RegisterRecord> chunk;
            for (int i = 0; i < 10000 && done < total; ++i, ++done) {
                RegisterRecord r;
                // Records are 900 s apart from a start three years back. For 100,000 records that
                // spans 90,000,000 s, about 1,042 days or 2.85 years, so the last record still
                // falls before now.
                const QDateTime when = start.addSecs(qint64(done) * 900);
                r.recordedUtc = NoticeRegister::utcStamp(when);
                r.localDate = when.date().toString(Qt::ISODate);
                r.values = Values(done);
                r.filePath = home.path() + QStringLiteral("/notices/%1.doc").arg(done);
                r.fileFormat = QStringLiteral("doc");
                r.fileSize = 25088;
                r.fileSha256 = QString(64, QLatin1Char('a'));
                r.login = QStringLiteral("hr");
                r.host = QStringLiteral("pc");
                chunk << r;
            }
            if (!reg.addAll(chunk)) {
                std::fprintf(stderr, "cannot fill the register: %s\n", qPrintable(reg.error()));
                return 1;
            }
        }
    }
    // Written in a few large transactions, its whole content passed through the log; a
    // register grown notice by notice has a short one. Empty it as such a register's is.
    {
        // The SQLite command-line tool copies the log into the database and truncates the -wal
        // file to zero bytes.
        QProcess checkpoint;
        checkpoint.start(
            QStringLiteral("sqlite3"), { path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)") });
        checkpoint.waitForFinished();
    }
    std::printf("register of %d notices written in %.1f s (%.1f MB)\n", total, Ms(t) / 1000.0,
        double(QFileInfo(path).size()) / 1e6);
    const QString employee = QStringLiteral("E%1").arg(1234, 6, 10, QLatin1Char('0'));

    // The window opened on one employee, the register read from a closed file.
    std::vector<double> window;
    int rows = 0;
    // Seven runs, so the median is the fourth value after sorting. rows keeps the count from the
    // last run.
    for (int i = 0; i < 7; ++i) {
        t.restart();
        // A fresh window on each pass, so each one reads the register anew rather than reusing an
        // earlier window's data.
        RegisterWindow w(path, employee);
        w.show();
        QApplication::processEvents();
        window.push_back(Ms(t));
        rows = w.table()->model()->rowCount();
    }
    std::printf("window opened and one employee listed (%d rows): median %.1f ms (target 100)\n", rows,
        Median(window));
    {
        t.restart();
        NoticeRegister reg(path);
        QList<RegisterRecord> records;
        // An empty filter lists every record.
        reg.list({}, &records);
        std::printf("all %lld notices read from the file: %.1f ms\n", qlonglong(records.size()), Ms(t));
    }
    {
        t.restart();
        RegisterWindow w(path);
        w.show();
        QApplication::processEvents();
        std::printf("window opened on all %d notices: %.1f ms\n", w.table()->model()->rowCount(), Ms(t));
    }

    // The command line, process start to exit.
    std::vector<double> cli;
    for (int i = 0; i < 7; ++i) {
        QProcess p;
        t.restart();
        // A nonzero exit prints the child's error output and ends the bench with 1.
        p.start(QStringLiteral(BRINDLEMARK_EXE), { "register", "list", "--employee", employee });
        p.waitForFinished();
        cli.push_back(Ms(t));
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
            return 1;
        }
    }
    std::printf("brindlemark register list --employee: median %.1f ms (target 150)\n", Median(cli));

    // Recording a saved notice of 25 KB, as the window and every worker do.
    const QString notice = home.path() + QStringLiteral("/notice.doc");
    {
        QFile f(notice);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(25088, 'n'));
    }
    // As the window does once it shows.
    t.restart();
    NoticeRecording::prepare();
    std::printf("opening the register ahead of the first save: %.2f ms\n", Ms(t));
    // The first recording is kept apart from the other 999, so its cost stays separate from the
    // steady case.
    std::vector<double> one;
    t.restart();
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < 1000; ++i) {
        t.restart();
        const NoticeRecording::Outcome o = NoticeRecording::record(Values(i), notice, QString());
        one.push_back(Ms(t));
        if (!o.recorded) {
            std::fprintf(stderr, "%s\n", qPrintable(o.message));
            return 1;
        }
    }
    const double thousand = Ms(all);
    // rest holds 999 values once sorted, so its median is index 499 and the 99th percentile is
    // index 999*99/100 = 989.
    const double first = one.front();
    std::vector<double> rest(one.begin() + 1, one.end());
    std::sort(rest.begin(), rest.end());
    std::printf("recording one notice: the first %.2f ms; then median %.2f ms, 99th percentile "
                "%.2f ms, slowest %.2f ms (target 10)\n",
        first, rest[rest.size() / 2], rest[rest.size() * 99 / 100], rest.back());
    std::printf("recording 1,000 notices: %.0f ms in all (target 1000)\n", thousand);

    // Another program holds the register: each save waits at most the patience, and the
    // records wait in the outbox until it is free.
    {
        QProcess holder;
        // The holder keeps sqlite3 running on its standard input, and BEGIN EXCLUSIVE takes the
        // lock. The loop then polls with a probe that needs a write lock until it reports
        // "locked", so timing starts only once the lock is really held.
        holder.start(QStringLiteral("sqlite3"), { path });
        holder.write("BEGIN EXCLUSIVE;\n");
        holder.waitForBytesWritten();
        for (;;) {
            QProcess probe;
            probe.start(QStringLiteral("sqlite3"), { path, QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;") });
            probe.waitForFinished();
            if (probe.readAllStandardError().contains("locked"))
                break;
        }
        std::vector<double> held;
        for (int i = 0; i < 20; ++i) {
            t.restart();
            NoticeRecording::record(Values(i), notice, QString());
            held.push_back(Ms(t));
        }
        // Rolling back releases the lock and .quit ends the holder. flush() then sends the waiting
        // records and returns how many are left.
        holder.write("ROLLBACK;\n.quit\n");
        holder.waitForFinished();
        t.restart();
        const int left = NoticeRecording::flush(NoticeRecording::kPatienceMs);
        // Twenty sorted values: index 10 serves as the median, and the last one is the slowest.
        std::sort(held.begin(), held.end());
        std::printf(
            "recording while another program holds the register: median %.1f ms, slowest %.1f ms (target "
            "50); the 20 waiting sent in %.1f ms, %d left\n",
            held[held.size() / 2], held.back(), Ms(t), left);
    }

    // Verifying the whole register (its 100,000 files are missing: each is one look).
    {
        t.restart();
        NoticeRegister reg(path);
        NoticeRegister::Verification v;
        // verify() fills v, and entries gives the record count for the report.
        reg.verify(&v);
        std::printf("verify of %lld records: %.0f ms\n", qlonglong(v.entries), Ms(t));
    }

    // One connection recording for long keeps its log small.
    {
        NoticeRegister reg(path);
        t.restart();
        // Each add() is its own write through the same open connection. The size of the -wal file
        // is read afterwards, while the connection is still open.
        for (int i = 0; i < 10000; ++i) {
            RegisterRecord r;
            r.recordedUtc = NoticeRegister::utcStamp(QDateTime::currentDateTime());
            r.values = Values(i);
            reg.add(r);
        }
        std::printf("10,000 recordings through one connection: %.0f ms, log %.2f MB\n", Ms(t),
            double(QFileInfo(path + QStringLiteral("-wal")).size()) / 1e6);
    }
    // Clears NoticeRecording's state before the program exits and the temporary folder is removed.
    NoticeRecording::reset();
    return 0;
}
