#pragma once

#include <QCursor>

#include <optional>

class QWidget;

// The pointer of a window, by its classic values.
namespace MousePointer {

enum Value : int { Default = 0, Busy = 11, Custom = 99 };

// Sets the window's pointer value and the cursor shown over its surface. Custom shows
// `custom` when there is one, else the platform's pointing hand.
void Set(QWidget* window, int value, const std::optional<QCursor>& custom);

// The value last set on the window (Default when never set).
int Get(const QWidget* window);

// The pointer over a button (the hand, Custom) or over the window's own surface
// (Default); a busy window keeps its busy pointer.
void OverButton(QWidget* window, const std::optional<QCursor>& hand);
void OverSurface(QWidget* window, const std::optional<QCursor>& hand);

} // namespace MousePointer
