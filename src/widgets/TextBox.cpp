/*
 * Raises onGotFocus when a field takes the focus, and after a click raises it once more when the
 * press has been handled.
 */
#include "widgets/TextBox.h"

#include <QTimer>
#include <QWidget>

void TextBox::gotFocus(QWidget* self, Qt::FocusReason reason)
{
    if (onGotFocus)
        onGotFocus();
    if (reason != Qt::MouseFocusReason)
        return;
    QTimer::singleShot(0, self, [this, self] {
        if (self->hasFocus() && onGotFocus)
            onGotFocus();
    });
}
