#pragma once

#include <chrono>
#include <memory>

class OfficeProcess;

// Bounds one call to an office: armed before the call, disarmed after it. When the bound
// passes first, the office process is killed, which makes the blocked call return.
class CallWatchdog
{
public:
    CallWatchdog(std::shared_ptr<OfficeProcess> process, std::chrono::milliseconds bound);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Stops watching; true when the bound had already fired.
    bool disarm();

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};
