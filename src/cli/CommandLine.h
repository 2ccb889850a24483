#pragma once

// The program without its window: "--help", "--version", "fill" (one notice or a batch
// from a CSV file) and "export-template". Creates its own application object, without a
// display. Returns the exit status: 0 done, 1 some notices failed, 2 a usage error.
namespace CommandLine {

// Whether the arguments are the command line's: a command, "-h" or a long option. Without
// arguments, or with Qt's own single-dash options ("-platform", "-style"), the window
// program starts.
bool wanted(int argc, char* argv[]);

int run(int argc, char* argv[], const char* version);

} // namespace CommandLine
