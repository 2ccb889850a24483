#pragma once

#include <QString>

// The system's words for the error number `err` (errno), in the user's language.
QString SystemErrorText(int err);
