#pragma once

#include <QStringList>

// "brindlemark register ...": listing, showing, verifying and removing the register's
// records without a window. Returns the exit status: 0 done (verify: all intact), 1 a
// failure or a finding, 2 a usage error.
namespace RegisterCommand {

int run(const QStringList& arguments);

// --no-register: this run and its workers record nothing.
void turnOffRecording();
// --register: the register this run and its workers use; an error in words, or nothing.
QString useRegister(const QString& location);

} // namespace RegisterCommand
