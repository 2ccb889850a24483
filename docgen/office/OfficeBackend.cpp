/*
 * Registers a factory under "Word.Application" that starts an office, records its process ID as
 * the last created and wraps it as an application. A StepError from the start becomes an
 * AutomationError that begins with kCannotCreate. The remaining functions pass settings,
 * statistics and process IDs straight to BackendState.
 */
#include "OfficeBackend.h"

#include "BackendState.h"
#include "OfficeApplication.h"
#include "OfficeInstance.h"

namespace OfficeBackend {

namespace {

std::shared_ptr<Word::ApplicationImpl> createApplication()
{
    try {
        auto instance = OfficeInstance::start();
        // This is recorded before the wrap, so lastCreatedProcessId() names this office even if
        // wrapping it throws.
        BackendState::setLastCreated(instance->pid());
        return std::make_shared<OfficeApplication>(std::move(instance));
    } catch (const StepError& e) {
        throw Word::AutomationError(
            QStringLiteral("%1: %2").arg(QLatin1String(Word::kCannotCreate), e.description()));
    }
}

} // namespace

void RegisterOfficeBackend()
{
    Word::RegisterClass(QStringLiteral("Word.Application"), createApplication);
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
