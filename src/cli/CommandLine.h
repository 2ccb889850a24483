#pragma once

// The program without its window: "--help", "--version", "fill" (one notice or a batch
// from a CSV file) and "export-template". Creates its own application object, without a
// display. Returns the exit status: 0 done, 1 some notices failed, 2 a usage error.
namespace CommandLine {

// Whether the arguments are the command line's: anything but Qt's own window options
// ("-platform offscreen", "-style=fusion", "-reverse"). Without arguments, or with only
// those, the window program starts; an unknown option ("-v") is the command line's usage
// error, never a window.
bool wanted(int argc, char* argv[]);

int run(int argc, char* argv[], const char* version);

} // namespace CommandLine
