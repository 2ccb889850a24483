#pragma once

#include "office/process/BackendState.h"
#include "office/process/CallWatchdog.h"
#include "office/process/OfficeProcess.h"
#include "office/uno/UnoRuntime.h"
#include "office/WordSurface.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <memory>

// One office process and the connection to it. Every call to the office goes through
// call(), which bounds it in time and turns the office's failures into AutomationError.
class OfficeInstance
{
public:
    // Starts an office with a private profile and connects to it (bounded wait).
    // Any thread. Throws StepError with the reason, also when `cancel` turns true.
    static std::shared_ptr<OfficeInstance> start(const std::atomic<bool>* cancel = nullptr);

    // Ends the office if end() was not called.
    ~OfficeInstance();
    OfficeInstance(const OfficeInstance&) = delete;
    OfficeInstance& operator=(const OfficeInstance&) = delete;

    pid_t pid() const { return m_process->pid(); }
    // The process runs and end() was not called.
    bool alive();

    const css::uno::Reference<css::uno::XComponentContext>& context() const { return m_context; }
    const css::uno::Reference<css::frame::XDesktop2>& desktop() const { return m_desktop; }

    // Runs `f`, which calls the office, for the member `member`. The test hook sees
    // the calls of the surface's members, not the backend's own (`hooked` false).
    template <class F> auto call(const char* member, F&& f, bool hooked = true) -> decltype(f())
    {
        if (m_ended)
            throw Word::InstanceLost(QLatin1String(kDisconnected));
        const QString name = QLatin1String(member);
        if (hooked)
            BackendState::beforeCall(pid(), name);
        CallWatchdog watch(m_process, BackendState::callTimeout());
        QString failure;
        try {
            if (!lcOfficeCalls().isDebugEnabled())
                return f();
            const auto started = std::chrono::steady_clock::now();
            const auto logTime = qScopeGuard([&] {
                qCDebug(lcOfficeCalls).nospace()
                    << pid() << " " << member << " "
                    << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
                    << " ms";
            });
            return f();
        } catch (const css::uno::RuntimeException& e) {
            m_tainted = true;
            failure = explain(name, UnoRuntime::describe(e), watch.disarm(), true);
        } catch (const css::uno::Exception& e) {
            m_tainted = true;
            failure = explain(name, UnoRuntime::describe(e), watch.disarm(), false);
        }
        // An office that died or was ended for not answering can do nothing more.
        if (m_ended && m_died)
            throw Word::InstanceDied(failure);
        if (m_ended)
            throw Word::InstanceLost(failure);
        throw Word::AutomationError(failure);
    }

    // Terminates the office, waits a bounded time for its end, then kills it. Returns
    // why the office had to be killed (it did not answer in time), else nothing.
    QString end();
    // Kills the office at once.
    void kill();

    // Whether the office answers a cheap call within `bound`; one that does not is killed.
    bool answers(std::chrono::milliseconds bound);
    // Closes every document the office holds, unsaved. False when one cannot be closed.
    bool closeAllDocuments(std::chrono::milliseconds bound);
    // Documents the office holds (-1 when it does not answer).
    int documentCount();

    // A call failed or timed out: the process is not to be used again.
    bool tainted() const { return m_tainted; }
    void setTainted() { m_tainted = true; }
    // Creations this process has served.
    int uses() const { return m_uses; }
    void addUse() { ++m_uses; }
    qint64 residentBytes() const { return m_process->residentBytes(); }

    // Loads, saves as ".doc", reloads and exports a small document, so that the first real
    // document does not pay for loading the office's Writer and filter code.
    // Any thread; failures are the caller's to ignore.
    void warmUp();
    bool ended() const { return m_ended; }
    // The office's own temporary folder, private to this user; gone with the office.
    const QString& tempFolder() const { return m_tempFolder; }

    // Calls made after the application quit.
    static constexpr const char* kDisconnected = "The object invoked has disconnected from its clients";

private:
    OfficeInstance(std::shared_ptr<OfficeProcess> process, QString profileFolder, QString tempFolder,
        css::uno::Reference<css::uno::XComponentContext> context,
        css::uno::Reference<css::frame::XDesktop2> desktop);
    QString explain(const QString& member, const QString& message, bool timedOut, bool disconnected);

    std::shared_ptr<OfficeProcess> m_process;
    QString m_profileFolder;
    QString m_tempFolder;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    std::atomic<bool> m_ended { false };
    std::atomic<bool> m_died { false }; // ended by itself under a call
    std::atomic<bool> m_tainted { false };
    int m_uses = 0;
};
