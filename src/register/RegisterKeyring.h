#pragma once

#include <QByteArray>
#include <QString>

// What a register keeps outside its own file, in the user's configuration folder
// ($XDG_CONFIG_HOME/brindlemark/registers/, the user's alone): the key its chain is hashed
// with, and the anchor of its end. Someone who can edit the register but not this folder
// cannot rewrite the chain so that it passes, nor remove its newest records unseen.
namespace RegisterKeyring {

// The register's key (32 random bytes), made when `create` and none is there yet. Empty,
// with `error` saying why, when it cannot be read or made.
QByteArray key(const QString& registerId, bool create, QString* error);
QString keyPath(const QString& registerId);
// Removes a key made for a register that was not made after all.
void discard(const QString& registerId);

// The last record a program of this user wrote into the register at `location`.
struct Head
{
    QString registerId; // empty: nothing was ever anchored for this location
    qint64 lastId = 0;
    QString hash;
};
Head anchor(const QString& location);
// Moves the anchor to `head` unless it already lies further on; safe with other programs
// doing the same. Not synced: after a power cut it may lag, never lead.
bool advance(const QString& location, const Head& head, QString* error);
QString anchorPath(const QString& location);

} // namespace RegisterKeyring
