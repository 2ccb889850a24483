#pragma once

#include <QString>

// The folder of the running executable, without a trailing separator. Files beside the
// program (the hand pointer, the skin, the splash pictures) are looked for there.
QString ProgramFolder();
