#include "SingleLineTextBox.h"

#include <QFocusEvent>
#include <QTimer>

SingleLineTextBox::SingleLineTextBox(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (onChange)
            onChange();
    });
}

void SingleLineTextBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (onGotFocus)
        onGotFocus();
    // A click delivers its press after the focus change and would put the caret under
    // the pointer; select again once the press has been handled.
    if (event->reason() == Qt::MouseFocusReason)
        QTimer::singleShot(0, this, [this] {
            if (hasFocus() && onGotFocus)
                onGotFocus();
        });
}
