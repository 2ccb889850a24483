/*
 * When a signal arrives, a detached thread stops the run: it holds file placing, kills every
 * process descended from this one (found through /proc), waits briefly for them to end, removes
 * their staged and office temporary files, deletes the run folder and exits with 128 plus the
 * signal number. install sets up the signal pipe; stopPromptly's thread waits on that pipe's read
 * descriptor. Each helper reads /proc, so a process that has gone counts as ended or parentless.
 */
#include "cli/Interruption.h"

#include "core/FileOps.h"
#include "core/SignalPipe.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// The parent of `pid` from /proc, or 0.
pid_t ParentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const int close = line.lastIndexOf(')');
    // Skipping ") " leaves the state first and the parent second: "12 (a b) S 1 …" gives "S 1 …",
    // so fields[1] is "1".
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toInt()) : 0;
}

// Whether `pid` has ended (gone, or a zombie waiting to be reaped).
bool Ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    // The state letter follows ") ": Z is a zombie, X is dead. A line without ')' also counts as
    // ended.
    return close < 0 || line.mid(close + 2, 1) == "Z" || line.mid(close + 2, 1) == "X";
}

void Pause(int ms)
{
    const timespec pause { 0, long(ms) * 1000000L };
    ::nanosleep(&pause, nullptr);
}

} // namespace

namespace Interruption {

void install()
{
    SignalPipe::install(false); // no SA_RESTART: a blocking read returns to look at the flag
}

int received()
{
    return SignalPipe::received();
}

int notifyDescriptor()
{
    return SignalPipe::readDescriptor();
}

int exitStatus()
{
    // As shells report it: SIGINT, 2, gives 130.
    return 128 + received();
}

std::vector<pid_t> descendants(pid_t pid)
{
    // Maps each parent to its children. Entries whose stat cannot be read fall under parent 0.
    std::multimap<pid_t, pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t child = pid_t(entry.toInt(&number));
        if (number)
            children.emplace(ParentOf(entry), child);
    }
    std::vector<pid_t> found;
    // Walks depth-first. The starting pid itself is never put in `found`.
    std::vector<pid_t> todo { pid };
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        const auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            found.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return found;
}

void killAndClean(const std::vector<pid_t>& pids, pid_t owner, const std::vector<QString>& folders, int ms)
{
    for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    // Checks every 10 ms until `ms` runs out; 500 allows about 50 rounds.
    for (int waited = 0; waited < ms; waited += 10) {
        // Only ours: another thread's children (a QProcess's) are theirs to reap.
        for (pid_t pid : pids)
            ::waitpid(pid, nullptr, WNOHANG);
        bool all = true;
        for (pid_t pid : pids)
            all = all && Ended(pid);
        if (all)
            break;
        Pause(10);
    }
    for (const QString& folder : folders) {
        FileOps::RemoveStaged(folder, owner);
        for (pid_t pid : pids)
            FileOps::RemoveOfficeTempFiles(folder, pid, 0);
    }
}

void stopPromptly(const QString& runFolder)
{
    std::thread([runFolder] {
        pollfd wait { notifyDescriptor(), POLLIN, 0 };
        // Retries a poll cut short by a signal. With no timeout, it waits until the pipe is
        // readable.
        while (::poll(&wait, 1, -1) < 0 && errno == EINTR) { }
        FileOps::HoldPlacing(); // a file being placed is placed whole first
        // This process is not killed, because descendants leaves out its starting pid.
        killAndClean(descendants(::getpid()), ::getpid(), FileOps::StagedFolders(), 500);
        if (!runFolder.isEmpty())
            QDir(runFolder).removeRecursively();
        ::_exit(exitStatus());
    }).detach();
}

} // namespace Interruption
