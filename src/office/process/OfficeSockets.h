#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The named sockets an office makes in the system's temporary folder and leaves there when
// it does not close them itself (always when it is killed): the one it accepts the program
// on ("--accept=pipe,name=..."), and the one its profile's single-instance check listens on.
namespace OfficeSockets {

// The paths of those sockets for the pipe `pipeName` and the profile at `profileUrl` (the
// URL given to the office as its user installation).
QStringList paths(const QString& pipeName, const QString& profileUrl);

// Remembers the sockets of office process `pid`, to be removed when it has ended.
void remember(pid_t pid, const QString& pipeName, const QString& profileUrl);

// Removes the remembered sockets of `pid`, which has ended: each only when it is a socket
// of this user that no process listens on any more (another office may share a profile).
void removeFor(pid_t pid);

// Removes `path` when it is a socket of this user that nothing listens on.
void removeIfStale(const QString& path);

// Removes the accepting sockets that programs of ours left when they were killed outright
// (SIGKILL, a crash: nothing of theirs ran to remove them): those named after a program
// that no longer runs and that nothing listens on. Returns how many went.
int removeLeftBehind();

} // namespace OfficeSockets
