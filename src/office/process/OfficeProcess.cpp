#include "office/process/OfficeProcess.h"

#include "office/process/BackendState.h"
#include "office/process/OfficeProfile.h"

#include <chrono>
#include <thread>

#include <csignal>
#include <sys/wait.h>

OfficeProcess::OfficeProcess(pid_t pid, std::shared_ptr<OfficeProfile> profile)
    : m_pid(pid)
    , m_profile(std::move(profile))
{
    BackendState::addProcess(pid);
}

OfficeProcess::~OfficeProcess()
{
    end(0);
}

bool OfficeProcess::pollLocked()
{
    if (m_ended)
        return false;
    siginfo_t info {};
    // Look without reaping first: while the zombie stays, its group id cannot be reused.
    if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != m_pid)
        return true;
    reapLocked();
    return false;
}

void OfficeProcess::reapLocked()
{
    // Anything the office started goes with it.
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    if (::waitpid(m_pid, &status, 0) == m_pid)
        m_status = status;
    m_ended = true;
    m_profile.reset();
    BackendState::removeProcess(m_pid);
}

bool OfficeProcess::running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return pollLocked();
}

QString OfficeProcess::endDescription()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pollLocked())
        return {};
    if (WIFSIGNALED(m_status))
        return QStringLiteral("was killed by signal %1").arg(WTERMSIG(m_status));
    return QStringLiteral("exited with status %1").arg(WEXITSTATUS(m_status));
}

int OfficeProcess::exitStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pollLocked() || !WIFEXITED(m_status))
        return -1;
    return WEXITSTATUS(m_status);
}

void OfficeProcess::kill()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ended) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }
}

bool OfficeProcess::waitForEnd(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!running())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void OfficeProcess::end(int graceMs)
{
    if (waitForEnd(graceMs))
        return;
    kill();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ended)
        reapLocked();
}
