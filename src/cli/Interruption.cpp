#include "cli/Interruption.h"

#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_signal = 0;
int g_pipe[2] = { -1, -1 };

void Note(int signal)
{
    g_signal = signal;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        (void)!::write(g_pipe[1], &byte, 1);
    }
}
} // namespace

namespace Interruption {

void install()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read returns to look at the flag
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(s, &action, nullptr);
}

int received()
{
    return g_signal;
}

int notifyDescriptor()
{
    return g_pipe[0];
}

int exitStatus()
{
    return 128 + int(g_signal);
}

} // namespace Interruption
