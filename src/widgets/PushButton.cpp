#include "widgets/PushButton.h"

#include "widgets/DesignUnits.h"

#include <QKeyEvent>
#include <QMouseEvent>

PushButton::PushButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    setObjectName(QString());
    setFont(DesignFont(11.25));
    setMouseTracking(true); // moves without a pressed button notify too
    setAccessibleName(caption);
    setAutoDefault(false);
    QPalette p = palette();
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::ButtonText, palette().color(QPalette::Active, QPalette::ButtonText));
    setPalette(p);
    setAutoFillBackground(true);
}

void PushButton::keyPressEvent(QKeyEvent* event)
{
    // Qt presses a button on Enter only in a dialog; users of every desktop expect it of
    // the focused button anywhere. A held key presses it once.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat() && isEnabled())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void PushButton::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved();
    QPushButton::mouseMoveEvent(event);
}

void PushButton::leaveEvent(QEvent* event)
{
    emit mouseLeft();
    QPushButton::leaveEvent(event);
}
