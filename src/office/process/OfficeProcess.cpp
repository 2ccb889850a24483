/*
 * Each OfficeProcess registers its pid with BackendState and itself in a registry that killAll
 * walks. poll checks the process without reaping it; once it has ended, reap kills the group,
 * waits, collects the status, drops leftover sockets and the profile, and unregisters the pid.
 * kill signals through the pidfd and the process group and does nothing once the process is
 * reaped. The destructor ends the process with no grace.
 */
#include "office/process/OfficeProcess.h"

#include "office/process/BackendState.h"
#include "office/process/OfficeProfile.h"
#include "office/process/OfficeSockets.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Returns -1 when the syscall is not available at build time; kill then relies only on the
    // group signal.
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void pidfdKill(int pidfd)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
#else
    (void)pidfd;
#endif
}

std::mutex g_registryMutex;
// Holds raw pointers; each object removes itself under the same mutex in its destructor, so
// killAll never reaches a destroyed one.
std::vector<OfficeProcess*> g_registry;

} // namespace

OfficeProcess::OfficeProcess(pid_t pid, std::shared_ptr<OfficeProfile> profile)
    : m_pid(pid)
    , m_pidfd(pidfdOpen(pid))
    , m_profile(std::move(profile))
{
    BackendState::addProcess(pid);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry.push_back(this);
}

OfficeProcess::~OfficeProcess()
{
    // Zero grace means one check, then kill and reap, so the object never leaves an unreaped child
    // behind.
    end(0);
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        g_registry.erase(std::remove(g_registry.begin(), g_registry.end(), this), g_registry.end());
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void OfficeProcess::killAll()
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    for (OfficeProcess* p : g_registry)
        p->kill();
}

bool OfficeProcess::poll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_reaped)
            return false;
    }
    siginfo_t info {};
    // Look without reaping: while the zombie stays, its ids cannot be reused.
    if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != m_pid)
        return true;
    reap();
    return false;
}

void OfficeProcess::reap()
{
    // The leader has ended (or is being killed): end what the office started, wait for the
    // leader without a lock, then reap it while no one can still signal by its id.
    kill();
    siginfo_t info {};
    // Blocks with no lock held and retries only on EINTR, so a watchdog kill can still get through
    // meanwhile.
    while (::waitid(P_PID, m_pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Two threads can both reach this point; only the first collects the status and releases
    // resources.
    if (m_reaped)
        return;
    int status = 0;
    // WNOHANG is enough because the waitid above has already seen the exit.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    m_reaped = true;
    OfficeSockets::removeFor(m_pid); // what the office did not close itself
    m_profile.reset();
    BackendState::removeProcess(m_pid);
}

bool OfficeProcess::running()
{
    return poll();
}

QString OfficeProcess::endDescription()
{
    if (poll())
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    if (WIFSIGNALED(m_status))
        return QStringLiteral("was killed by signal %1").arg(WTERMSIG(m_status));
    return QStringLiteral("exited with status %1").arg(WEXITSTATUS(m_status));
}

int OfficeProcess::exitStatus()
{
    if (poll())
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Gives -1 both while the process runs and after it was killed by a signal.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

qint64 OfficeProcess::residentBytes() const
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(m_pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages; for example 250 pages of 4096 bytes give
    // 1,024,000 bytes.
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

void OfficeProcess::kill()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reaped)
        return;
    pidfdKill(m_pidfd);
    ::kill(-m_pid, SIGKILL); // the leader is unreaped: the group id is still ours
}

bool OfficeProcess::waitForEnd(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!running())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Checks every 5 ms until the process ends or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void OfficeProcess::end(int graceMs)
{
    // Only a process still running after the grace period is killed; reap does the kill.
    if (waitForEnd(graceMs))
        return;
    reap();
}
