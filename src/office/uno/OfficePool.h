#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OfficeInstance;

// The office processes behind "Word.Application". A process serves many application
// objects in turn: "quit" closes the documents and gives it back, and the next creation
// gets it once it has answered a cheap call. A process is ended and replaced after
// kUsesPerProcess creations, past kMemoryBound of resident memory, after any failed or
// timed-out call, or when it dies while idle. The pool's own thread keeps the configured
// number of processes alive, starts them, and ends the ones let go; it is joined at
// shutdown.
class OfficePool
{
public:
    static OfficePool& instance();

    static constexpr int kUsesPerProcess = 50;
    static constexpr qint64 kMemoryBound = 600LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kHealthBound { 2000 };

    // A process that holds no document and answered just now: an idle one, the one being
    // started, or else one started on the calling thread. Throws StepError when none can
    // be started.
    std::shared_ptr<OfficeInstance> claim();
    // After "quit": closes what the process still holds, then keeps it for the next
    // creation or ends it.
    void giveBack(std::shared_ptr<OfficeInstance> office);

    // Keeps processes ready from now on (after a shutdown too).
    void start();
    // Kills every process, the ones starting included, and joins the pool's thread.
    void shutdown();
    // The same without a single UNO call, for exit handlers that run after parts of the
    // UNO runtime are gone: the connections to the killed offices are left as they are.
    void abandon();

    int ready();
    std::vector<qint64> idleProcessIds();
    // Documents the office `pid` holds now (-1: not one of ours, or it does not answer).
    int documentCount(qint64 pid);
    bool waitForReady(int count, std::chrono::milliseconds bound);

private:
    OfficePool() = default;
    void ensureThreadLocked();
    // After a failed start: the next one waits, twice as long as the last time.
    std::chrono::milliseconds deferNextStartLocked();
    void loop();
    // Stops the thread and kills every process; returns the instances the pool held.
    std::deque<std::shared_ptr<OfficeInstance>> stop();
    void remember(const std::shared_ptr<OfficeInstance>& office);
    void retireLocked(std::shared_ptr<OfficeInstance> office, const char* why);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    std::deque<std::shared_ptr<OfficeInstance>> m_idle;
    std::deque<std::shared_ptr<OfficeInstance>> m_retiring;
    std::vector<std::weak_ptr<OfficeInstance>> m_handedOut; // for documentCount()
    int m_starting = 0;
    int m_claimed = 0; // processes held by application objects
    bool m_running = false; // keeping processes ready is wanted
    std::atomic<bool> m_stopping { false };
    int m_failedStarts = 0; // in a row
    std::chrono::steady_clock::time_point m_nextStart;
};
