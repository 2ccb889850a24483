#pragma once

#include <QCursor>
#include <QString>

#include <optional>

// Reads a Windows cursor file (".cur") into a cursor with its hot spot. A file that is
// missing or is not a valid cursor gives nothing.
std::optional<QCursor> LoadCursorFile(const QString& path);
