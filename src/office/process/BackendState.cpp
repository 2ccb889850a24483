/*
 * Holds the office backend's process-wide settings, counters and record of started office
 * processes in one State object behind a single mutex. Every getter and setter locks that mutex
 * for its single read or write, so any thread may call them. The logging categories for the
 * backend and its calls are defined here as well. The call hook is copied out under the lock and
 * run outside it, so a hook that pauses or kills an office does not hold up other threads.
 */
#include "office/process/BackendState.h"

// Messages below warning are filtered out unless Qt's logging rules enable these categories.
Q_LOGGING_CATEGORY(lcOffice, "brindlemark.office", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOfficeCalls, "brindlemark.office.calls", QtWarningMsg)

#include <QStandardPaths>

#include <atomic>
#include <mutex>
#include <set>

namespace {

struct State
{
    std::mutex mutex;
    std::chrono::milliseconds callTimeout { 60000 };
    std::chrono::milliseconds startTimeout { 30000 };
    QString profileRoot;
    int standbyCount = 1;
    OfficeBackend::Policy policy;
    OfficeBackend::CallHook hook;
    OfficeBackend::Stats stats;
    std::set<pid_t> processes;
    pid_t lastCreated = 0;
    bool pdfArchive = true;
};

State& state()
{
    // Never deleted, so its mutex and members stay valid however late a thread calls in. The first
    // call's initialisation of the static pointer is thread-safe by the language.
    static State* s = new State; // used by threads that may outlive static destruction
    return *s;
}

} // namespace

std::chrono::milliseconds BackendState::callTimeout()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().callTimeout;
}

void BackendState::setCallTimeout(std::chrono::milliseconds bound)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().callTimeout = bound;
}

bool BackendState::pdfArchive()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().pdfArchive;
}

void BackendState::setPdfArchive(bool archive)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().pdfArchive = archive;
}

std::chrono::milliseconds BackendState::startTimeout()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().startTimeout;
}

void BackendState::setStartTimeout(std::chrono::milliseconds bound)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().startTimeout = bound;
}

QString BackendState::profileRoot()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // An empty root means none was set. The default is computed on each call rather than stored,
    // so setProfileRoot(QString()) brings it back. For example, a cache folder of /home/u/.cache
    // gives /home/u/.cache/brindlemark/office.
    if (state().profileRoot.isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/brindlemark/office");
    return state().profileRoot;
}

void BackendState::setProfileRoot(const QString& folder)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().profileRoot = folder;
}

OfficeBackend::Policy BackendState::policy()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().policy;
}

void BackendState::setPolicy(const OfficeBackend::Policy& policy)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().policy = policy;
}

int BackendState::standbyCount()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().standbyCount;
}

void BackendState::setStandbyCount(int count)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Clamped at zero: setStandbyCount(-3) stores 0, so a negative count never reaches the standby
    // logic.
    state().standbyCount = std::max(0, count);
}

void BackendState::setCallHook(OfficeBackend::CallHook hook)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hook = std::move(hook);
}

// Calling the copy after the lock is released means a hook that blocks, or that calls setCallHook
// itself, neither deadlocks on the mutex nor stalls readers of the settings. A hook removed
// meanwhile may still run once.
void BackendState::beforeCall(pid_t pid, const QString& member)
{
    OfficeBackend::CallHook hook;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        hook = state().hook;
    }
    if (hook)
        hook(pid, member);
}

// Every counter is bumped under the same lock that stats() takes, so a snapshot never shows half
// of an update.
void BackendState::count(Counter counter)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto& s = state().stats;
    switch (counter) {
    case Counter::Launch:
        ++s.launches;
        break;
    case Counter::FailedLaunch:
        ++s.failedLaunches;
        break;
    case Counter::UiThreadLaunch:
        ++s.uiThreadLaunches;
        break;
    case Counter::StandbyLaunch:
        ++s.standbyLaunches;
        break;
    case Counter::StandbyClaim:
        ++s.standbyClaims;
        break;
    case Counter::Recycle:
        ++s.recycles;
        break;
    }
}

OfficeBackend::Stats BackendState::stats()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().stats;
}

void BackendState::resetStats()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().stats = {};
}

// The set keeps one entry when a pid is added twice, and erasing an unknown pid does nothing.
// processes() returns the pids in ascending order.
void BackendState::addProcess(pid_t pid)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().processes.insert(pid);
}

void BackendState::removeProcess(pid_t pid)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().processes.erase(pid);
}

std::vector<qint64> BackendState::processes()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return std::vector<qint64>(state().processes.begin(), state().processes.end());
}

// Overwritten by each creation; lastCreated() reads 0 until the first one.
void BackendState::setLastCreated(pid_t pid)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().lastCreated = pid;
}

qint64 BackendState::lastCreated()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastCreated;
}
