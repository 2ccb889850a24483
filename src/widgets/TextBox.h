#pragma once

#include <QString>
#include <Qt>

#include <functional>

class QWidget;

// A field of the notice: its text (line breaks as CR LF), its placeholder tag, and a
// notification for every change of its text, typed or assigned.
class TextBox
{
public:
    virtual ~TextBox() = default;

    virtual QString Text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual QWidget* widget() = 0;
    // Selects `length` characters from `start` (clamped to the text).
    virtual void SelectRange(int start, int length) = 0;

    // Design-time data: the placeholder this field replaces. Never changed at run time.
    QString Tag;
    std::function<void()> onChange;
    std::function<void()> onGotFocus;

protected:
    // Raises onGotFocus for a field that just took the focus. A click delivers its press
    // after the focus change and would put the caret under the pointer, so after a click
    // it is raised once more when the press has been handled.
    void gotFocus(QWidget* self, Qt::FocusReason reason);
};
