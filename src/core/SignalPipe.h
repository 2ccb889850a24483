#pragma once

// The one self-pipe for termination signals (SIGTERM, SIGHUP, SIGINT): the handler only
// notes the signal and writes its number to a pipe, keeping errno; whoever waits on the
// pipe (the window's event loop, the command line's watcher) does the rest.
namespace SignalPipe {

// Installs the handlers once; a signal ignored when the program started stays ignored. `restartCalls`:
// interrupted system calls restart (the window) or fail with EINTR (the command line, whose blocking reads
// look at the flag). False, with the signals left at their default, when no pipe can be made.
bool install(bool restartCalls);

// Gives the signals what they did before install() and closes the pipe.
void uninstall();

// The descriptor that becomes readable when a signal arrives (non-blocking); -1 without.
int readDescriptor();

// The last signal received, or 0.
int received();

// Reads what the pipe holds; returns the last signal number in it, or 0.
int drain();

} // namespace SignalPipe
