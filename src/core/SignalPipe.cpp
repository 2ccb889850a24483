/*
 * Installs one handler for SIGTERM, SIGHUP and SIGINT that records the signal in g_signal and
 * writes its number as one byte to a non-blocking, close-on-exec pipe. A waiter polls
 * readDescriptor(), then drain() empties the pipe, while received() serves code that checks the
 * flag instead. uninstall() puts back the saved actions before it closes the pipe, and later calls
 * see -1 for both ends.
 */
#include "core/SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGHUP, SIGINT };
int g_pipe[2] = { -1, -1 };
// What each signal did before install(), given back by uninstall().
struct sigaction g_before[std::size(kSignals)];
bool g_installed = false;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void onSignal(int signal)
{
    // Saved and restored because write() may change errno under code that was interrupted and may
    // be about to read it.
    const int saved = errno;
    g_signal = signal;
    const unsigned char number = static_cast<unsigned char>(signal);
    // The non-blocking write fails instead of blocking in the handler when the pipe is full, and
    // g_signal still holds the signal.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

namespace SignalPipe {

bool install(bool restartCalls)
{
    // The pipe is made only on the first call. On failure both ends go back to -1 and no handler
    // is set.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restartCalls ? SA_RESTART : 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction current;
        ::sigaction(kSignals[i], nullptr, &current);
        // Only the first install records the earlier actions, so a repeated call does not save our
        // own handler as the one to restore.
        if (!g_installed)
            g_before[i] = current;
        // Started to ignore it (nohup, a background job): it stays ignored.
        if (g_before[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
    g_installed = true;
    return true;
}

void uninstall()
{
    if (g_installed)
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &g_before[i], nullptr);
    g_installed = false;
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
    }
    g_pipe[0] = g_pipe[1] = -1;
}

int readDescriptor()
{
    return g_pipe[0];
}

int received()
{
    return g_signal;
}

int drain()
{
    unsigned char number = 0;
    int last = 0;
    // An empty non-blocking pipe fails the read and ends the loop. For example, bytes 15 then 2
    // return 2.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], &number, 1) == 1)
        last = number;
    return last;
}

} // namespace SignalPipe
