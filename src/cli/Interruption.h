#pragma once

// SIGINT, SIGTERM and SIGHUP noted instead of ending the process at once, so that a run
// finishes its current notice, removes its temporary files and only then ends.
namespace Interruption {

// Installs the handlers. A call interrupted by a signal fails with EINTR.
void install();
// The signal received, or 0.
int received();
// A descriptor that becomes readable when a signal arrives (for an event loop).
int notifyDescriptor();
// The exit status of a process ended by `signal`: 128 + its number.
int exitStatus();

} // namespace Interruption
