#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include <sys/types.h>

class OfficeProfile;

// One running office process, its process group and the profile it holds. The object
// reaps the process; the profile is given back once the process has ended.
//
// Signals go through a pidfd, and the group leader stays unreaped until the group has been
// killed, so no signal can reach a process that merely got the same id later. No lock is
// held while waiting for the process, so a kill from the watchdog never waits behind one.
class OfficeProcess
{
public:
    OfficeProcess(pid_t pid, std::shared_ptr<OfficeProfile> profile);
    // Kills the process group if it still runs, and reaps.
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // False once the process has ended (it is reaped then).
    bool running();
    // How it ended: "exited with status 1", "was killed by signal 9"; empty while running.
    QString endDescription();
    // The exit status of a process that exited normally; -1 otherwise.
    int exitStatus();
    // Resident memory of the process in bytes (0 when it cannot be read).
    qint64 residentBytes() const;

    // SIGKILL to the whole group (also a stopped one). Safe from any thread, never blocks.
    void kill();
    // Waits up to `ms` for the end; returns whether it ended.
    bool waitForEnd(int ms);
    // Waits up to `graceMs`, then kills and reaps.
    void end(int graceMs);

    // Kills every office process of this program that has not been reaped yet, including
    // one still starting. For the program's exit.
    static void killAll();

private:
    bool poll();
    void reap();

    const pid_t m_pid;
    int m_pidfd = -1;
    std::mutex m_mutex; // guards the fields below; never held while waiting
    bool m_reaped = false;
    int m_status = 0;
    std::shared_ptr<OfficeProfile> m_profile;
};
