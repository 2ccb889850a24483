#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class OfficeInstance;

// Offices started and connected ahead of need, on a thread of their own, so that creating
// "Word.Application" only claims one. Each standby has its own profile; a claimed one
// belongs to its application object alone and ends at its quit.
class StandbyPool
{
public:
    static StandbyPool& instance();

    // A ready standby, or the one about to be ready, or else an office started on the
    // calling thread. Then refills in the background. Throws StepError when no office
    // can be started.
    std::shared_ptr<OfficeInstance> claim();

    // Starts standbys up to the configured count (after a shutdown too).
    void start();
    // Ends every standby and stops refilling until start(). Waits for a start in progress.
    void shutdown();

    int ready();
    bool waitForReady(int count, std::chrono::milliseconds bound);

private:
    StandbyPool() = default;
    void ensureThread();
    void loop();
    bool stillWanted();
    // Removes standbys whose office has ended. Called with the lock held; returns them
    // so they can be let go outside it.
    std::deque<std::shared_ptr<OfficeInstance>> takeDeadLocked();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<OfficeInstance>> m_ready;
    int m_starting = 0;
    bool m_running = false; // refilling wanted
    bool m_failed = false; // a start failed: no more standby attempts until one succeeds
    bool m_threadStarted = false;
    std::chrono::steady_clock::time_point m_lastClaim;
};
