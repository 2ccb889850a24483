/*
 * Makes "Word.Application" run on office processes. The registered factory claims a lease from the
 * process-wide OfficePool, records the leased process's id in BackendState and wraps the lease in
 * an OfficeApplication. Registration also ends the offices with the program, through an atexit
 * hook and, when a Qt application exists, its aboutToQuit signal. The remaining functions only
 * forward: to OfficePool for running offices and standbys, and to BackendState for settings,
 * statistics and process ids. ExitOfficeBackend shuts the pool down before it disposes the UNO
 * runtime.
 */
#include "office/OfficeBackend.h"

#include "office/process/BackendState.h"
#include "office/uno/OfficeApplication.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/OfficePool.h"
#include "office/uno/UnoRuntime.h"

#include <QCoreApplication>

#include <cstdlib>

namespace OfficeBackend {

namespace {

// A failed claim arrives as StepError and leaves as Word::AutomationError. The process id is
// recorded before the lease moves into the application.
std::shared_ptr<Word::ApplicationImpl> createApplication()
{
    try {
        OfficeLease lease = OfficePool::instance().claim();
        BackendState::setLastCreated(lease->pid());
        return std::make_shared<OfficeApplication>(std::move(lease));
    } catch (const StepError& e) {
        // The window shows its text; the command line words what happened its own way.
        QString why = e.description().section(QLatin1Char('\n'), 0, 0);
        // The short reason is the description's first line with its first letter lowered, so
        // "Office not found\nsearched ..." gives "office not found". The check keeps an empty
        // description from being indexed at 0.
        if (!why.isEmpty())
            why[0] = why[0].toLower();
        throw Word::AutomationError(
            QStringLiteral("%1: %2").arg(QLatin1String(Word::kCannotCreate), e.description()),
            Failure { QStringLiteral("start the office"), QString(), why });
    }
}

} // namespace

// A repeated call registers the class again but adds neither hook twice. A call made before a
// QCoreApplication exists leaves aboutToQuit unconnected until a later call finds one.
void RegisterOfficeBackend()
{
    Word::RegisterClass(QStringLiteral("Word.Application"), createApplication);
    // However main ends, the offices end and the bridge goes before static destruction.
    static bool exitHook = false;
    if (!exitHook) {
        exitHook = true;
        // Parts of the UNO runtime may be gone by then: no UNO call, only the kills.
        std::atexit([] { OfficePool::instance().abandon(); });
    }
    static bool connected = false;
    if (!connected && QCoreApplication::instance()) {
        connected = true;
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ShutdownOfficeBackend(); });
    }
}

void ShutdownOfficeBackend()
{
    OfficePool::instance().shutdown();
}
int documentCount(qint64 processId)
{
    return OfficePool::instance().documentCount(processId);
}

std::vector<qint64> idleProcessIds()
{
    return OfficePool::instance().idleProcessIds();
}

void ExitOfficeBackend()
{
    OfficePool::instance().shutdown();
    UnoRuntime::dispose();
}

void StartStandbys()
{
    OfficePool::instance().start();
}
int standbyCount()
{
    return BackendState::standbyCount();
}
void setStandbyCount(int count)
{
    BackendState::setStandbyCount(count);
}
Policy policy()
{
    return BackendState::policy();
}
void setPolicy(const Policy& policy)
{
    BackendState::setPolicy(policy);
}
int readyStandbys()
{
    return OfficePool::instance().ready();
}
bool waitForStandbys(int count, std::chrono::milliseconds bound)
{
    return OfficePool::instance().waitForReady(count, bound);
}

bool pdfArchive()
{
    return BackendState::pdfArchive();
}

void setPdfArchive(bool archive)
{
    BackendState::setPdfArchive(archive);
}

std::chrono::milliseconds callTimeout()
{
    return BackendState::callTimeout();
}
void setCallTimeout(std::chrono::milliseconds bound)
{
    BackendState::setCallTimeout(bound);
}
std::chrono::milliseconds startTimeout()
{
    return BackendState::startTimeout();
}
void setStartTimeout(std::chrono::milliseconds bound)
{
    BackendState::setStartTimeout(bound);
}
QString profileRoot()
{
    return BackendState::profileRoot();
}
void setProfileRoot(const QString& folder)
{
    BackendState::setProfileRoot(folder);
}
void setCallHook(CallHook hook)
{
    BackendState::setCallHook(std::move(hook));
}
Stats stats()
{
    return BackendState::stats();
}
void resetStats()
{
    BackendState::resetStats();
}
std::vector<qint64> runningProcessIds()
{
    return BackendState::processes();
}
qint64 lastCreatedProcessId()
{
    return BackendState::lastCreated();
}

} // namespace OfficeBackend
