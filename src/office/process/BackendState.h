#pragma once

#include "office/OfficeBackend.h"

#include <QLoggingCategory>

#include <sys/types.h>

// Starts, failures with the office's own output, recycles, kills and time-outs.
Q_DECLARE_LOGGING_CATEGORY(lcOffice)
// Every call to an office with its time, at debug level (off unless enabled).
Q_DECLARE_LOGGING_CATEGORY(lcOfficeCalls)

// Settings, counters and test hooks shared by the backend's parts. Safe from any thread.
class BackendState
{
public:
    static std::chrono::milliseconds callTimeout();
    static void setCallTimeout(std::chrono::milliseconds bound);
    static std::chrono::milliseconds startTimeout();
    static void setStartTimeout(std::chrono::milliseconds bound);
    static QString profileRoot();
    static void setProfileRoot(const QString& folder);
    static int standbyCount();
    static void setStandbyCount(int count);
    static OfficeBackend::Policy policy();
    static void setPolicy(const OfficeBackend::Policy& policy);
    static bool pdfArchive();
    static void setPdfArchive(bool archive);

    static void setCallHook(OfficeBackend::CallHook hook);
    static void beforeCall(pid_t pid, const QString& member);

    enum class Counter { Launch, FailedLaunch, UiThreadLaunch, StandbyLaunch, StandbyClaim, Recycle };
    static void count(Counter counter);
    static OfficeBackend::Stats stats();
    static void resetStats();

    // Every office process started and not yet known to have ended.
    static void addProcess(pid_t pid);
    static void removeProcess(pid_t pid);
    static std::vector<qint64> processes();

    static void setLastCreated(pid_t pid);
    static qint64 lastCreated();
};
