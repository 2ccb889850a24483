#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cstring>
#include <sys/stat.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

// The platforms asked for: "-platform NAME" or "--platform NAME" first, as Qt reads them,
// else QT_QPA_PLATFORM; each without its options ("xcb:option"). Empty: Qt's default, X11.
QByteArrayList Platforms(int argc, char* argv[])
{
    QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            asked = argv[i + 1];
    QByteArrayList names;
    for (const QByteArray& name : asked.split(';'))
        if (!name.trimmed().isEmpty())
            names << name.trimmed().split(':').front();
    return names;
}

bool WaylandAnswers()
{
    // Where the library looks for the socket; without one it would print its own error.
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (name.isEmpty() || (!name.startsWith('/') && runtime.isEmpty()))
        return false;
    struct stat st
    {
    };
    if (::stat((name.startsWith('/') ? name : runtime + '/' + name).constData(), &st) != 0
        || !S_ISSOCK(st.st_mode))
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_display_disconnect(display);
    return true;
}

bool X11Answers()
{
    if (qgetenv("DISPLAY").isEmpty())
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

namespace DisplayCheck {

bool available(int argc, char* argv[])
{
    const QByteArrayList platforms = Platforms(argc, argv);
    if (platforms.isEmpty())
        return X11Answers() || WaylandAnswers();
    for (const QByteArray& name : platforms) {
        if (name.startsWith("xcb")) {
            if (X11Answers())
                return true;
        } else if (name.startsWith("wayland")) {
            if (WaylandAnswers())
                return true;
        } else {
            return true; // offscreen, vnc, eglfs...: theirs to judge
        }
    }
    return false;
}

const char* missingText()
{
    return "brindlemark: there is no display to show the window on; \"brindlemark fill\" works without one\n";
}

} // namespace DisplayCheck
