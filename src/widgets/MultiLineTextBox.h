#pragma once

#include "widgets/TextBox.h"

#include <QPlainTextEdit>

// A multi-line field with a vertical scroll bar that wraps at its width. Its text uses
// CR LF line breaks; Tab moves the focus on. Entering it selects its whole text.
class MultiLineTextBox : public QPlainTextEdit, public TextBox
{
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget* parent = nullptr);

    QString Text() const override;
    void setText(const QString& text) override;
    QWidget* widget() override { return this; }
    void SelectRange(int start, int length) override;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_last;
};
