/*
 * Keeps warmed-up office processes ready and hands them out as leases. A background thread,
 * started by claim() or start(), launches standby offices up to BackendState::standbyCount(),
 * replaces idle ones that died and ends retired ones outside the mutex. claim(), giveBack() and
 * release() move offices between m_idle, m_claimed and m_retiring under that mutex and wake the
 * thread through m_changed. stop() takes everything, kills all processes and joins the thread;
 * shutdown() kills what it returns and abandon() keeps it. A lease ends through giveBack() or
 * release(), each of which lowers m_claimed.
 */
#include "office/uno/OfficePool.h"

#include "core/StepError.h"
#include "office/process/BackendState.h"
#include "office/process/OfficeProcess.h"
#include "office/process/OfficeSockets.h"
#include "office/uno/OfficeInstance.h"

#include <algorithm>

namespace {
// How often idle processes are checked for having died.
constexpr std::chrono::milliseconds kWatchInterval { 250 };
// A process being started is waited for, but not longer than this.
constexpr std::chrono::milliseconds kLongestWaitForStart { 10000 };
} // namespace

OfficeLease& OfficeLease::operator=(OfficeLease&& other) noexcept
{
    if (this != &other) {
        // The office held until now is ended and its pool slot released before the other's office
        // is taken over.
        end();
        m_office = std::move(other.m_office);
    }
    return *this;
}

bool OfficeLease::giveBack(std::chrono::milliseconds bound)
{
    // Moved out first, so the lease is empty afterwards whatever the pool decides; an empty lease
    // returns false.
    auto office = std::move(m_office);
    return office && OfficePool::instance().giveBack(std::move(office), bound);
}

void OfficeLease::end()
{
    auto office = std::move(m_office);
    if (!office)
        return;
    office->end();
    office.reset();
    // Released only after the office is ended and dropped, so the pool never counts it as free
    // while it still runs.
    OfficePool::instance().release();
}

OfficePool& OfficePool::instance()
{
    // Never destroyed: the exit path (ExitOfficeBackend, also run at exit) empties it and
    // joins its thread while the UNO runtime still works.
    static OfficePool* pool = new OfficePool;
    return *pool;
}

int OfficePool::documentCount(qint64 pid)
{
    std::shared_ptr<OfficeInstance> office;
    {
        // Handed-out offices are checked first, then idle ones; the lock is released before
        // documentCount(), which can wait up to the call timeout.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& weak : m_handedOut)
            if (auto o = weak.lock(); o && o->pid() == pid)
                office = o;
        for (const auto& o : m_idle)
            if (o->pid() == pid)
                office = o;
    }
    return office ? office->documentCount() : -1;
}

std::vector<qint64> OfficePool::idleProcessIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<qint64> out;
    for (const auto& office : m_idle)
        out.push_back(office->pid());
    return out;
}

void OfficePool::ensureThreadLocked()
{
    if (m_thread.joinable())
        return;
    // Each thread gets its own flag, captured by value, so a thread being stopped keeps seeing its
    // flag set even after a later call creates a new thread and flag.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, stop = m_stop] { loop(*stop); });
}

void OfficePool::retireLocked(std::shared_ptr<OfficeInstance> office, const char* why)
{
    // The caller holds the mutex; the office is only queued here and ended later by the loop
    // thread.
    qCInfo(lcOffice) << "office" << office->pid() << "recycled:" << why;
    BackendState::count(BackendState::Counter::Recycle);
    m_retiring.push_back(std::move(office));
    m_changed.notify_all();
}

std::shared_ptr<OfficeInstance> OfficePool::startStandby(const std::atomic<bool>& stop, QString& failure)
{
    std::shared_ptr<OfficeInstance> office;
    // The prefix tells where a failure happened, e.g. "its warm-up: " followed by the office's
    // message.
    const char* step = "";
    try {
        office = OfficeInstance::start(&stop);
        step = "its warm-up: ";
        office->warmUp();
        // warmUp() can return while the process has ended, so the office is checked before it is
        // kept.
        if (!office->alive())
            failure = QStringLiteral("The office ended during its warm-up");
    } catch (const StepError& e) {
        failure = QLatin1String(step) + e.description();
    } catch (const std::exception& e) {
        failure = QLatin1String(step) + QString::fromLocal8Bit(e.what());
    }
    // A warm-up that failed leaves an office that is not to be used: ended here, not kept.
    if (office && !failure.isEmpty()) {
        office->end();
        office.reset();
    }
    return office;
}

void OfficePool::loop(const std::atomic<bool>& stop)
{
    // What killed programs of ours left in the system's temporary folder, away from the
    // interface thread.
    OfficeSockets::removeLeftBehind();
    // Each round does one thing: ends one retired office, or queues dead idle ones, or starts one
    // standby, or waits.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!stop) {
        // End the processes let go, outside the lock.
        if (!m_retiring.empty()) {
            // One at a time, with the lock released, because end() can wait up to several seconds
            // for the office to quit.
            auto office = std::move(m_retiring.front());
            m_retiring.pop_front();
            lock.unlock();
            office->end();
            office.reset();
            lock.lock();
            continue;
        }
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if ((*it)->alive()) {
                ++it;
            } else {
                qCInfo(lcOffice) << "idle office" << (*it)->pid() << "ended by itself:" << "replaced";
                m_retiring.push_back(*it);
                it = m_idle.erase(it);
            }
        }
        // Dead idle offices are ended before any new start is decided.
        if (!m_retiring.empty())
            continue;

        // Claimed offices count against the standby number. Example: standbyCount 2, one idle,
        // none starting, one claimed gives 2, so nothing starts.
        const int live = int(m_idle.size()) + m_starting + m_claimed;
        const bool wanted = m_running && live < BackendState::standbyCount();
        const auto wait = m_backoff.remaining();
        if (wanted && wait.count() == 0) {
            ++m_starting;
            lock.unlock();
            BackendState::count(BackendState::Counter::StandbyLaunch);
            QString failure;
            auto office = startStandby(stop, failure);
            lock.lock();
            --m_starting;
            // The pool stopped during the start: the office is dropped with the lock released,
            // since its destructor ends the process.
            if (stop || !m_running) {
                lock.unlock();
                office.reset();
                lock.lock();
            } else if (office) {
                qCInfo(lcOffice) << "office" << office->pid() << "started and ready";
                m_backoff.succeeded();
                m_idle.push_back(std::move(office));
            } else {
                const auto next = m_backoff.failed(BackendState::policy());
                qCWarning(lcOffice).noquote() << "an office could not be started, next try in"
                                              << next.count() / 1000.0 << "s:" << failure;
            }
            m_changed.notify_all();
            continue;
        }
        // Wakes at least every kWatchInterval to look for idle offices that died, sooner when the
        // backoff runs out first.
        m_changed.wait_for(lock, wanted ? std::min(wait, kWatchInterval) : kWatchInterval);
    }
}

OfficeLease OfficePool::claim()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A claim also turns the pool on, so the first claim starts the standby thread.
    m_running = true;
    ensureThreadLocked();
    // Example: a 30 s start timeout still limits the wait for a standby to 10 s.
    const auto deadline = std::chrono::steady_clock::now()
        + std::min(BackendState::startTimeout(), kLongestWaitForStart);
    const auto policy = BackendState::policy();
    for (;;) {
        if (!m_idle.empty()) {
            auto office = std::move(m_idle.front());
            m_idle.pop_front();
            // Counted as claimed while the health check runs unlocked, so the loop does not start
            // a replacement meanwhile.
            ++m_claimed;
            lock.unlock();
            // A stopped or wedged process costs the short bound, not the call bound.
            if (office->answers(policy.healthBound)) {
                office->addUse();
                BackendState::count(BackendState::Counter::StandbyClaim);
                remember(office);
                return OfficeLease(std::move(office));
            }
            lock.lock();
            --m_claimed;
            retireLocked(std::move(office), "did not answer before being handed out");
            continue;
        }
        // One being started comes sooner than a new start.
        if (m_starting == 0 || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    ++m_claimed;
    lock.unlock();
    // No standby came: the office is started on the calling thread and counted separately.
    BackendState::count(BackendState::Counter::UiThreadLaunch);
    std::shared_ptr<OfficeInstance> office;
    try {
        office = OfficeInstance::start();
    } catch (...) {
        lock.lock();
        --m_claimed;
        // The pool's own next try waits its turn: no start follows a failed one at once.
        m_backoff.failed(policy);
        m_changed.notify_all();
        throw;
    }
    OfficeLease lease(std::move(office));
    lease->addUse();
    remember(lease.office());
    qCInfo(lcOffice) << "office" << lease->pid() << "started for a creation";
    return lease;
}

// Expired entries are pruned on every call, so the list holds only offices still alive somewhere.
void OfficePool::remember(const std::shared_ptr<OfficeInstance>& office)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handedOut.erase(std::remove_if(m_handedOut.begin(), m_handedOut.end(),
                          [](const std::weak_ptr<OfficeInstance>& w) { return w.expired(); }),
        m_handedOut.end());
    m_handedOut.push_back(office);
}

bool OfficePool::giveBack(std::shared_ptr<OfficeInstance> office, std::chrono::milliseconds bound)
{
    // The retire decision and the closing of documents happen before the lock, since closing can
    // take up to `bound`.
    const char* why = RetireReason(BackendState::policy(), office->uses(), office->residentBytes(), office->tainted());
    if (!why && !office->closeAllDocuments(bound))
        why = "its documents could not be closed";
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_claimed;
    // A dead office is queued to be ended without counting as a recycle, and the caller is told it
    // was not given back.
    if (!office->alive()) {
        m_retiring.push_back(std::move(office));
        m_changed.notify_all();
        return false;
    }
    // Example: standbyCount 2 with two idle already retires this one as "more than needed".
    if (why || !m_running || int(m_idle.size()) >= BackendState::standbyCount()) {
        retireLocked(std::move(office), why ? why : "more than needed");
        return true;
    }
    m_idle.push_back(std::move(office));
    m_changed.notify_all();
    return true;
}

void OfficePool::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_claimed;
    m_changed.notify_all();
}

void OfficePool::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
    // An explicit start clears any backoff left by earlier failed starts.
    m_backoff.allowNow();
    ensureThreadLocked();
    m_changed.notify_all();
}

std::deque<std::shared_ptr<OfficeInstance>> OfficePool::stop()
{
    std::deque<std::shared_ptr<OfficeInstance>> left;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        if (m_stop)
            *m_stop = true;
        // m_claimed is left as it is; leases still out release through giveBack() or release()
        // later.
        left.swap(m_idle);
        for (auto& office : m_retiring)
            left.push_back(std::move(office));
        m_retiring.clear();
        thread.swap(m_thread);
        m_changed.notify_all();
    }
    // Whatever runs or starts is killed; the thread then finds nothing to wait for.
    OfficeProcess::killAll();
    if (thread.joinable())
        thread.join();
    // A second pass kills any process the thread launched before it saw the stop flag.
    OfficeProcess::killAll();
    return left;
}

void OfficePool::shutdown()
{
    for (auto& office : stop())
        office->kill();
}

void OfficePool::abandon()
{
    // Never released: releasing would talk to the bridge.
    new std::deque<std::shared_ptr<OfficeInstance>>(stop());
}

int OfficePool::ready()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_idle.size());
}

bool OfficePool::waitForReady(int count, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return int(m_idle.size()) >= count; });
}
