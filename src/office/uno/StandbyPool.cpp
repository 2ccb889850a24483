#include "office/uno/StandbyPool.h"

#include "office/process/BackendState.h"
#include "office/uno/OfficeInstance.h"

#include <thread>
#include <vector>

namespace {
// How often waiting standbys are checked for a dead office.
constexpr std::chrono::milliseconds kWatchInterval { 250 };
constexpr std::chrono::milliseconds kShutdownWait { 5000 };
// Refilling waits this long after a claim, so that starting an office does not compete
// with the notice being made.
constexpr std::chrono::milliseconds kAfterClaim { 1000 };
// A standby about to be ready is waited for, but not longer than this.
constexpr std::chrono::milliseconds kLongestWaitForStandby { 10000 };
} // namespace

StandbyPool& StandbyPool::instance()
{
    // Never destroyed: its thread may still run while the program exits. Standbys left at
    // exit are not touched (the UNO runtime may be gone); the parent-death signal ends them.
    static StandbyPool* pool = new StandbyPool;
    return *pool;
}

void StandbyPool::ensureThread()
{
    if (m_threadStarted)
        return;
    m_threadStarted = true;
    std::thread([this] { loop(); }).detach();
}

std::deque<std::shared_ptr<OfficeInstance>> StandbyPool::takeDeadLocked()
{
    std::deque<std::shared_ptr<OfficeInstance>> dead;
    for (auto it = m_ready.begin(); it != m_ready.end();) {
        if ((*it)->alive()) {
            ++it;
        } else {
            dead.push_back(*it);
            it = m_ready.erase(it);
        }
    }
    return dead;
}

void StandbyPool::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        auto dead = takeDeadLocked();
        if (!dead.empty()) {
            lock.unlock();
            dead.clear(); // reaps them
            lock.lock();
            m_changed.notify_all();
        }
        const int wanted = BackendState::standbyCount();
        const auto quiet = m_lastClaim + kAfterClaim;
        if (m_running && !m_failed && int(m_ready.size()) + m_starting < wanted
            && std::chrono::steady_clock::now() < quiet) {
            m_changed.wait_until(lock, quiet);
            continue;
        }
        if (m_running && !m_failed && int(m_ready.size()) + m_starting < wanted) {
            ++m_starting;
            lock.unlock();
            std::shared_ptr<OfficeInstance> office;
            bool started = false;
            BackendState::count(BackendState::Counter::StandbyLaunch);
            try {
                office = OfficeInstance::start();
                started = true;
                if (stillWanted())
                    office->warmUp();
            } catch (...) {
                // A standby that died while warming up is dropped by the next check.
            }
            lock.lock();
            if (office && !m_running) {
                // Shut down meanwhile: ended before the shutdown is told the start is over.
                lock.unlock();
                office.reset();
                lock.lock();
            }
            --m_starting;
            if (!started)
                m_failed = true;
            else if (office)
                m_ready.push_back(std::move(office));
            m_changed.notify_all();
            continue;
        }
        m_changed.wait_for(lock, kWatchInterval);
    }
}

std::shared_ptr<OfficeInstance> StandbyPool::claim()
{
    std::shared_ptr<OfficeInstance> office;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now()
            + std::min(BackendState::startTimeout(), kLongestWaitForStandby);
        for (;;) {
            auto dead = takeDeadLocked();
            if (!dead.empty()) {
                lock.unlock();
                dead.clear();
                lock.lock();
                m_changed.notify_all();
            }
            if (!m_ready.empty()) {
                office = m_ready.front();
                m_ready.pop_front();
                BackendState::count(BackendState::Counter::StandbyClaim);
                m_lastClaim = std::chrono::steady_clock::now();
                break;
            }
            // One about to be ready comes sooner than a new start.
            if (m_starting == 0 || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
    }
    if (!office) {
        BackendState::count(BackendState::Counter::UiThreadLaunch);
        try {
            office = OfficeInstance::start();
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failed = true; // no standby is tried until an office starts again
            throw;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = false;
        m_running = true;
        ensureThread();
    }
    m_changed.notify_all();
    return office;
}

void StandbyPool::start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        ensureThread();
    }
    m_changed.notify_all();
}

void StandbyPool::shutdown()
{
    std::deque<std::shared_ptr<OfficeInstance>> standbys;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_running = false;
        // A start in progress normally ends within a second and is then ended by the
        // thread; past the wait, the parent-death signal ends it with the program.
        m_changed.wait_for(lock, kShutdownWait, [this] { return m_starting == 0; });
        standbys.swap(m_ready);
    }
    m_changed.notify_all();
    // End them together: ask each to terminate, then wait for each.
    std::vector<std::thread> enders;
    for (auto& office : standbys)
        enders.emplace_back([office] { office->end(); });
    for (auto& t : enders)
        t.join();
}

bool StandbyPool::stillWanted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

int StandbyPool::ready()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_ready.size());
}

bool StandbyPool::waitForReady(int count, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return int(m_ready.size()) >= count; });
}
