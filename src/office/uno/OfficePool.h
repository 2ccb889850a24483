#pragma once

#include "office/process/OfficePolicy.h"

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

// An office handed out by the pool, held for one application object. However the holder
// ends (quit, a lost office, an exception half-way), the lease goes back: giveBack()
// at quit keeps the office for the next creation when the policy allows; otherwise the
// office is ended before the lease is gone.
class OfficeLease
{
public:
    OfficeLease() = default;
    ~OfficeLease() { end(); }
    OfficeLease(OfficeLease&& other) noexcept : m_office(std::move(other.m_office)) {}
    OfficeLease& operator=(OfficeLease&& other) noexcept;
    OfficeLease(const OfficeLease&) = delete;
    OfficeLease& operator=(const OfficeLease&) = delete;

    OfficeInstance* operator->() const { return m_office.get(); }
    const std::shared_ptr<OfficeInstance>& office() const { return m_office; }
    explicit operator bool() const { return bool(m_office); }

    // Closes what the office still holds, each call within `bound`, then keeps the office
    // for the next creation or ends it. False when it stopped answering or ended meanwhile.
    bool giveBack(std::chrono::milliseconds bound);
    // Ends the office now (it may be lost, stopped or hold a document) and lets it go.
    void end();

private:
    friend class OfficePool;
    explicit OfficeLease(std::shared_ptr<OfficeInstance> office) : m_office(std::move(office)) {}

    std::shared_ptr<OfficeInstance> m_office;
};

// The office processes behind "Word.Application", for the window and the command line
// alike. A process serves many application objects in turn, each holding it as a lease;
// the next creation gets it once it has answered a cheap call. The policy
// (OfficeBackend::Policy) says when a process is replaced: after its number of uses, past
// its memory bound, after any failed or timed-out call; one that dies while idle is
// replaced too. The pool's own thread keeps the configured number of processes ready,
// starts them (spacing out starts after failures), and ends the ones let go; it is joined
// at shutdown.
class OfficePool
{
public:
    static OfficePool& instance();

    // A process that holds no document and answered just now: an idle one, the one being
    // started, or else one started on the calling thread. Throws StepError when none can
    // be started.
    OfficeLease claim();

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
    friend class OfficeLease;
    OfficePool() = default;
    bool giveBack(std::shared_ptr<OfficeInstance> office, std::chrono::milliseconds bound);
    // A lease ends without giveBack(): its office was ended; it no longer counts as held.
    void release();
    void ensureThreadLocked();
    void loop(const std::atomic<bool>& stop);
    // Starts and warms up an office on the pool's thread; nullptr and the reason on failure.
    std::shared_ptr<OfficeInstance> startStandby(const std::atomic<bool>& stop, QString& failure);
    // Stops the thread and kills every process; returns the instances the pool held.
    std::deque<std::shared_ptr<OfficeInstance>> stop();
    void remember(const std::shared_ptr<OfficeInstance>& office);
    void retireLocked(std::shared_ptr<OfficeInstance> office, const char* why);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    // The running thread's own stop flag: a thread told to stop stays stopped, whatever
    // a start on another thread does meanwhile.
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::deque<std::shared_ptr<OfficeInstance>> m_idle;
    std::deque<std::shared_ptr<OfficeInstance>> m_retiring;
    std::vector<std::weak_ptr<OfficeInstance>> m_handedOut; // for documentCount()
    int m_starting = 0;
    int m_claimed = 0; // leases held
    bool m_running = false; // keeping processes ready is wanted
    StartBackoff m_backoff;
};
