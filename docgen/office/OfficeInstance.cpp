/*
 * Starts a headless office on a private pipe, connects to it over UNO and stops it again. start()
 * prepares a profile and spawns the office with its output in a log beside that profile. It then
 * keeps resolving the pipe until it connects, the office exits or the start timeout passes, and it
 * respawns when the office exits asking for a restart. end() and explain() share m_ended: once
 * either marks the instance ended, alive() reports false and end() does nothing more.
 */
#include "OfficeInstance.h"

#include "OfficeLocation.h"
#include "OfficeProfile.h"
#include "ProcessSpawner.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QUrl>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>

#include <thread>

#include <unistd.h>

using namespace css;

namespace {

// These are the pause between connection attempts, the time a quitting office gets to leave, the
// exit status by which it asks to be started again, and how many such restarts one start allows.
constexpr int kPollMs = 50;
constexpr int kQuitGraceMs = 5000;
constexpr int kRestartStatus = 81;
constexpr int kMaxRestarts = 3;

// Returns the log's last line once trailing whitespace is cut, to give the office's final output
// in an error message. The result is empty when the log cannot be read.
QString lastLine(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromLocal8Bit(lines.last()).trimmed();
}

QStringList childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // URE_BOOTSTRAP is dropped so the spawned office does not inherit this process's value, and
    // file locking is switched on.
    env.remove(QStringLiteral("URE_BOOTSTRAP"));
    env.insert(QStringLiteral("SAL_ENABLE_FILE_LOCKING"), QStringLiteral("1"));
    return env.toStringList();
}

} // namespace

std::shared_ptr<OfficeInstance> OfficeInstance::start()
{
    BackendState::count(BackendState::Counter::Launch);
    try {
        const QString folder = OfficeLocation::programFolder();
        const auto local = UnoRuntime::localContext(folder);
        std::shared_ptr<OfficeProfile> profile = OfficeProfile::acquire(BackendState::profileRoot());
        profile->prepare(folder);
        const QString log = profile->folder() + QStringLiteral(".log");
        // The pipe name joins this process's ID and a random 64-bit number in hex, so separate
        // starts in this or other processes use different pipes.
        const QString pipe = QStringLiteral("brindlemark_%1_%2")
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::global()->generate64(), 0, 16);

        ProcessSpawner::Request request;
        request.program = folder + QStringLiteral("/soffice.bin");
        request.arguments = QStringList {
            QStringLiteral("--headless"),
            QStringLiteral("--invisible"),
            QStringLiteral("--nologo"),
            QStringLiteral("--norestore"),
            QStringLiteral("--nodefault"),
            QStringLiteral("--nolockcheck"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(profile->folder()).toString(QUrl::FullyEncoded),
            QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe),
        };
        request.environment = childEnvironment();
        request.outputFile = log;
        auto process = std::make_shared<OfficeProcess>(ProcessSpawner::spawn(request), profile);
        int restarts = 0;

        const auto resolver = bridge::UnoUrlResolver::create(local);
        const OUString url
            = UnoRuntime::toUno(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe));
        // One deadline covers every attempt and any restarts.
        const auto deadline = std::chrono::steady_clock::now() + BackendState::startTimeout();
        uno::Reference<uno::XInterface> remote;
        for (;;) {
            {
                // A frozen office can hold the connection half made.
                CallWatchdog watch(process, BackendState::startTimeout());
                try {
                    remote = resolver->resolve(url);
                    break;
                } catch (const connection::NoConnectException&) {
                }
            }
            // restarts++ < kMaxRestarts allows three respawns; a fourth exit with this status is
            // reported below as an end during start. The deadline is not reset.
            if (!process->running() && process->exitStatus() == kRestartStatus && restarts++ < kMaxRestarts) {
                // A new profile is finished by a restart that the office asks its starter for.
                process = std::make_shared<OfficeProcess>(ProcessSpawner::spawn(request), profile);
                continue;
            }
            if (!process->running()) {
                QString why = QStringLiteral("The office %1 during its start").arg(process->endDescription());
                const QString line = lastLine(log);
                if (!line.isEmpty())
                    why += QStringLiteral(": ") + line;
                throw StepError(why);
            }
            // The process is killed before the throw, so a slow office does not outlive a failed
            // start.
            if (std::chrono::steady_clock::now() >= deadline) {
                process->kill();
                throw StepError(QStringLiteral("The office did not accept a connection within %1 seconds")
                                    .arg(BackendState::startTimeout().count() / 1000.0));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        // Querying the context and creating the desktop are remote calls too. When disarm()
        // returns true, the start fails even if both calls returned.
        CallWatchdog watch(process, BackendState::startTimeout());
        uno::Reference<uno::XComponentContext> context(remote, uno::UNO_QUERY_THROW);
        uno::Reference<frame::XDesktop2> desktop = frame::Desktop::create(context);
        if (watch.disarm())
            throw StepError(QStringLiteral("The office stopped answering during its start"));
        return std::shared_ptr<OfficeInstance>(new OfficeInstance(std::move(process), context, desktop));
    } catch (const uno::Exception& e) {
        BackendState::count(BackendState::Counter::FailedLaunch);
        throw StepError(QStringLiteral("The office could not be reached: %1").arg(UnoRuntime::describe(e)));
    } catch (...) {
        BackendState::count(BackendState::Counter::FailedLaunch);
        throw;
    }
}

OfficeInstance::OfficeInstance(std::shared_ptr<OfficeProcess> process,
    uno::Reference<uno::XComponentContext> context, uno::Reference<frame::XDesktop2> desktop)
    : m_process(std::move(process))
    , m_context(std::move(context))
    , m_desktop(std::move(desktop))
{
}

OfficeInstance::~OfficeInstance()
{
    end();
}

bool OfficeInstance::alive()
{
    return !m_ended && m_process->running();
}

void OfficeInstance::end()
{
    // exchange makes end() act only once, whether it is called directly, from the destructor or
    // after explain() marked the instance ended.
    if (m_ended.exchange(true))
        return;
    bool terminated = false;
    if (m_process->running()) {
        // Terminate is bounded by the call timeout, but by no more than 5 seconds.
        CallWatchdog watch(
            m_process, std::min(BackendState::callTimeout(), std::chrono::milliseconds(kQuitGraceMs)));
        try {
            terminated = m_desktop->terminate();
        } catch (const uno::Exception&) {
            // The connection may close before the answer arrives: the office is going.
            terminated = true;
        }
    }
    // A desktop that agreed to terminate earns 5 seconds' grace. A refusal, or an office that was
    // already gone, gets 0.
    m_process->end(terminated ? kQuitGraceMs : 0);
    m_desktop.clear();
    m_context.clear();
}

QString OfficeInstance::explain(
    const QString& member, const QString& message, bool timedOut, bool disconnected)
{
    // A timed-out call marks the instance ended and ends the process at once with no grace, so any
    // later end() call does nothing.
    if (timedOut) {
        m_ended = true;
        m_process->end(0);
        return QStringLiteral("The office did not answer %1 within %2 seconds and was ended")
            .arg(member)
            .arg(BackendState::callTimeout().count() / 1000.0);
    }
    // The connection closes a moment before the ended process can be reaped.
    if (disconnected && m_process->waitForEnd(500)) {
        m_ended = true;
        return QStringLiteral("The office %1 during %2").arg(m_process->endDescription(), member);
    }
    // Otherwise the caller's message is returned unchanged, which includes the case of a process
    // still running 500 ms after a disconnect.
    return message;
}
