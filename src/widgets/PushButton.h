#pragma once

#include <QPushButton>

// The push button used on every window: caption in "Arial" 11.25 pt bold, caption in the
// system button-text colour on white, and a notification whenever the mouse moves over it.
// Space and Enter both press the focused button.
class PushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PushButton(const QString& caption, QWidget* parent = nullptr);

signals:
    void mouseMoved();
    // The mouse went from the button onto whatever lies beside it.
    void mouseLeft();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
