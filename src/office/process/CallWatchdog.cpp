/*
 * A single detached thread keeps every armed call as a shared entry holding its process and
 * deadline. The constructor adds an entry and wakes the thread; disarm or the destructor removes
 * it under the same mutex. The thread, holding that mutex, kills the process of each entry whose
 * deadline has passed, marks it fired and drops it, then sleeps until the earliest remaining
 * deadline or the next add. Because both sides share the entry, the fired flag stays readable
 * after the thread has dropped it, so the caller learns whether its call ended by a kill.
 */
#include "office/process/CallWatchdog.h"

#include "office/process/OfficeProcess.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

struct CallWatchdog::Entry
{
    std::shared_ptr<OfficeProcess> process;
    std::chrono::steady_clock::time_point deadline;
    bool fired = false;
    bool done = false;
};

namespace {

// One thread watches every armed call.
class WatchThread
{
public:
    static WatchThread& instance()
    {
        // Never deleted, so the detached thread never touches a destroyed mutex or list, even
        // while statics are torn down at exit.
        static WatchThread* w = new WatchThread; // lives to the end of the program
        return *w;
    }

    void add(const std::shared_ptr<CallWatchdog::Entry>& e)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back(e);
        }
        m_wake.notify_one();
    }

    bool remove(const std::shared_ptr<CallWatchdog::Entry>& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so a second disarm (the destructor after an explicit one) answers
        // from the entry without going back to the thread.
        e->done = true;
        // An entry the loop already erased is simply absent here, and fired is already true.
        m_entries.remove(e);
        return e->fired;
    }

private:
    WatchThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                // The process is killed with the watch mutex held, so a concurrent remove waits
                // until the kill has been sent and then reads fired as true.
                if ((*it)->deadline <= now) {
                    (*it)->fired = true;
                    (*it)->process->kill();
                    it = m_entries.erase(it);
                } else {
                    next = std::min(next, (*it)->deadline);
                    ++it;
                }
            }
            // With nothing armed, it sleeps until add notifies; a spurious wake only rescans the
            // list.
            if (next == std::chrono::steady_clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::shared_ptr<CallWatchdog::Entry>> m_entries;
};

} // namespace

CallWatchdog::CallWatchdog(std::shared_ptr<OfficeProcess> process, std::chrono::milliseconds bound)
    : m_entry(std::make_shared<Entry>())
{
    m_entry->process = std::move(process);
    m_entry->deadline = std::chrono::steady_clock::now() + bound;
    WatchThread::instance().add(m_entry);
}

CallWatchdog::~CallWatchdog()
{
    disarm();
}

bool CallWatchdog::disarm()
{
    // done is only ever set by remove, so a second call skips the thread entirely.
    if (m_entry->done)
        return m_entry->fired;
    return WatchThread::instance().remove(m_entry);
}
