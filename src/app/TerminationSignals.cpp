/*
 * Makes the process's SIGPIPE ignored and puts a SignalPipe in place for the termination signals,
 * then watches its read end from the event loop. One instance per process owns the watcher, emits
 * received() when the pipe is drained, and removes the pipe on destruction.
 */
#include "app/TerminationSignals.h"

#include "core/SignalPipe.h"
#include "core/SystemError.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {
bool g_notifierExists = false;
} // namespace

void TerminationSignals::ignoreBrokenPipes()
{
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool TerminationSignals::catchEarly()
{
    // A valid read descriptor means the pipe is already installed, so later calls succeed without
    // installing again.
    if (SignalPipe::readDescriptor() >= 0)
        return true;
    if (!SignalPipe::install(true)) {
        qWarning("Termination signals keep their default action: %s", qPrintable(SystemErrorText(errno)));
        return false;
    }
    return true;
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // Later instances keep a null notifier, so they never emit and their destructor leaves the
    // pipe alone.
    if (g_notifierExists || !catchEarly())
        return; // one receiver per process
    g_notifierExists = true;
    m_notifier = new QSocketNotifier(SignalPipe::readDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    delete m_notifier;
    g_notifierExists = false;
    SignalPipe::uninstall();
}

void TerminationSignals::drain()
{
    // A zero result from the drain emits nothing.
    if (const int last = SignalPipe::drain())
        emit received(last);
}
