#pragma once

// Whether the window program has a display to show itself on, asked before Qt is: Qt's
// platform plugin aborts the program (five lines of its own and a core dump) when the
// display it is given does not answer.
namespace DisplayCheck {

// True when a platform other than X11 or Wayland is asked for ("-platform offscreen",
// QT_QPA_PLATFORM), or when the Wayland compositor of WAYLAND_DISPLAY or the X server of
// DISPLAY accepts a connection.
bool available(int argc, char* argv[]);

// The command line's line for a start without one.
const char* missingText();

} // namespace DisplayCheck
