/*
 * Stores each window's pointer value in a dynamic property and sets the cursor to match. The Over
 * functions read that property back, so a Busy window keeps its wait cursor while the mouse moves.
 */
#include "widgets/MousePointer.h"

#include <QWidget>

namespace MousePointer {

static const char* const kProperty = "mousePointer";

void Set(QWidget* window, int value, const std::optional<QCursor>& custom)
{
    if (!window)
        return;
    window->setProperty(kProperty, value);
    switch (value) {
    case Busy:
        window->setCursor(Qt::WaitCursor);
        break;
    case Custom:
        window->setCursor(custom ? *custom : QCursor(Qt::PointingHandCursor));
        break;
    default:
        // Default, and any value not listed here, drop the window's own cursor, so its parent's
        // cursor shows.
        window->unsetCursor();
        break;
    }
}

int Get(const QWidget* window)
{
    return window ? window->property(kProperty).toInt() : Default;
}

void OverButton(QWidget* window, const std::optional<QCursor>& hand)
{
    if (Get(window) != Busy)
        Set(window, Custom, hand);
}

void OverSurface(QWidget* window, const std::optional<QCursor>& hand)
{
    if (Get(window) != Busy)
        Set(window, Default, hand);
}

} // namespace MousePointer
