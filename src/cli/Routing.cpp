#include "cli/CommandLine.h"

#include <QByteArray>

#include <cstring>

namespace {

// The options QGuiApplication and QApplication take themselves, with or without a value.
const char* const kWindowOptionsWithValue[] = { "-platform", "-platformpluginpath", "-platformtheme",
    "-plugin", "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title", "-qwindowicon", "-icon",
    "-display", "-style", "-stylesheet", "-session", "-name", "-qmljsdebugger", "-visual" };
const char* const kWindowFlags[]
    = { "-reverse", "-nograb", "-dograb", "-sync", "-widgetcount", "-testability" };

// 2: a window option followed by its value; 1: a window option on its own ("-style=fusion",
// "-reverse"); 0: not one.
int WindowOption(const QByteArray& arg)
{
    const int eq = arg.indexOf('=');
    const QByteArray name = eq < 0 ? arg : arg.left(eq);
    for (const char* option : kWindowOptionsWithValue)
        if (name == option)
            return eq < 0 ? 2 : 1;
    for (const char* option : kWindowFlags)
        if (arg == option)
            return 1;
    return 0;
}

} // namespace

namespace CommandLine {

bool wanted(int argc, char* argv[])
{
    for (int i = 1; i < argc;) {
        const int taken = WindowOption(QByteArray(argv[i]));
        if (taken == 0)
            return true;
        i += taken;
    }
    return false;
}

} // namespace CommandLine
