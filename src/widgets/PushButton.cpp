#include "widgets/PushButton.h"

#include "widgets/DesignUnits.h"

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
