/*
 * Forwards every text change, typed or assigned, to onChange when it is set, and each focus entry
 * to TextBox::gotFocus.
 */
#include "widgets/SingleLineTextBox.h"

#include <QFocusEvent>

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
    // The base handling runs first, so onGotFocus sees the field after QLineEdit has taken the
    // focus.
    QLineEdit::focusInEvent(event);
    gotFocus(this, event->reason());
}
