#pragma once

#include <QString>

// The folder that holds the generation's files, without a trailing separator. Read
// afresh at every call: the variable "temp" as it stands when it is set and not empty;
// otherwise a private folder of this user (owner-only access, not a link) under
// $XDG_RUNTIME_DIR, or under the user's cache folder when there is no runtime folder.
// Throws StepError when the private folder cannot be created or made private.
QString TempFolder();
