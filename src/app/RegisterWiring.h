#pragma once

class MainWindow;
class RegisterWindow;

// The register beside the main window: every notice the preview saves is recorded, and
// Ctrl+R opens the register's window. No control is added to either window.
namespace RegisterWiring {

void connect(MainWindow& form);

// The register's window, opened or raised.
RegisterWindow* showWindow();

// "brindlemark register" alone with a display: the register's window on its own.
bool wanted(int argc, char* argv[]);
int run(int argc, char* argv[], const char* version);

} // namespace RegisterWiring
