// How soon what must stop stops (not a test): an office process ended with a grace, a
// call bounded by its watchdog, and the command line's Ctrl-C while its office hangs.
// Usage: ./bench/stop_bench [runs]   (BRINDLEMARK_EXE: the program, for the last)
#include "office/process/CallWatchdog.h"
#include "office/process/OfficeProcess.h"
#include "office/process/OfficeProfile.h"
#include "office/process/ProcessSpawner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// Runs `script` under /bin/sh with only PATH in its environment and wraps it as an office process,
// with a profile acquired under `root` on each call.
std::shared_ptr<OfficeProcess> Spawn(const QString& root, const QString& script)
{
    ProcessSpawner::Request r;
    r.program = QStringLiteral("/bin/sh");
    r.arguments = QStringList { QStringLiteral("-c"), script };
    r.environment = QStringList { QStringLiteral("PATH=/usr/bin:/bin") };
    return std::make_shared<OfficeProcess>(
        ProcessSpawner::spawn(r), std::shared_ptr<OfficeProfile>(OfficeProfile::acquire(root)));
}

qint64 ParentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces or ')', so fields are split after the last
    // ')': for "42 (soffice.bin) S 7 ...", the text after ") " is "S 7 ...", and field 1 is the
    // parent, 7. An entry that cannot be read, such as that of an ended process, gives 0.
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The office processes below `ancestor`.
std::vector<qint64> OfficesOf(qint64 ancestor)
{
    std::vector<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("soffice"))
            continue;
        // Climbs at most 16 ancestors, stopping at init or at 0 from an entry that cannot be read.
        for (qint64 p = ParentOf(entry), hops = 0; p > 1 && hops < 16; p = ParentOf(QString::number(p)), ++hops)
            if (p == ancestor) {
                found.push_back(entry.toLongLong());
                break;
            }
    }
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Five runs by default; an argument that is not a number or is below 1 gives one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir root;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        // The shell ignores SIGTERM, so `ended` shows what end(300) takes with a process that does
        // not leave on that signal.
        auto ignoring = Spawn(root.path(), QStringLiteral("trap '' TERM; sleep 30"));
        t.start();
        ignoring->end(300);
        const qint64 ended = t.elapsed();

        auto other = Spawn(root.path(), QStringLiteral("sleep 30"));
        t.restart();
        {
            CallWatchdog watch(other, std::chrono::milliseconds(200));
            // Without the watchdog this wait would last as long as the 30-second sleep; `bounded`
            // shows how soon the 200 ms watchdog cuts it short.
            other->waitForEnd(30000);
        }
        const qint64 bounded = t.elapsed();
        std::printf("end with 300 ms grace: %lld ms; 200 ms watchdog: %lld ms", (long long)ended, (long long)bounded);

        // Ctrl-C while the command line's office is stopped.
        const QString exe = qEnvironmentVariable("BRINDLEMARK_EXE");
        if (!exe.isEmpty()) {
            QTemporaryDir out;
            QProcess p;
            p.start(exe, { QStringLiteral("fill"), QStringLiteral("--no-register"), QStringLiteral("--output"),
                             out.filePath(QStringLiteral("notice.pdf")) });
            // A command that does not start ends all remaining runs.
            if (!p.waitForStarted() || p.processId() <= 0)
                break;
            std::vector<qint64> offices;
            // Polls every 50 ms until an office below the command appears or the command exits.
            while (p.state() == QProcess::Running && (offices = OfficesOf(p.processId())).empty())
                p.waitForFinished(50);
            // Stopped offices cannot answer, so the interrupt measures how long the command line
            // takes to end while its office hangs.
            for (qint64 office : offices)
                ::kill(pid_t(office), SIGSTOP);
            ::kill(pid_t(p.processId()), SIGINT);
            t.restart();
            p.waitForFinished(120000);
            std::printf("; Ctrl-C to the end: %lld ms", (long long)t.elapsed());
        }
        std::printf("\n");
    }
    return 0;
}
