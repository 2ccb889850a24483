#pragma once

#include <QString>

#include <memory>
#include <mutex>

#include <sys/types.h>

class OfficeProfile;

// One running office process, its process group and the profile it holds. The object
// reaps the process; the profile is given back once the process has ended.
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

    // SIGKILL to the whole group (also a stopped one). Safe from any thread.
    void kill();
    // Waits up to `ms` for the end; returns whether it ended.
    bool waitForEnd(int ms);
    // Waits up to `graceMs`, then kills and reaps.
    void end(int graceMs);

private:
    bool pollLocked();
    void reapLocked();

    const pid_t m_pid;
    std::mutex m_mutex;
    bool m_ended = false;
    int m_status = 0;
    std::shared_ptr<OfficeProfile> m_profile;
};
