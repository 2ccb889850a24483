#pragma once

#include "widgets/TextBox.h"

#include <QLineEdit>

// A one-line field. Entering it, by key or click, selects its whole text.
class SingleLineTextBox : public QLineEdit, public TextBox
{
    Q_OBJECT
public:
    explicit SingleLineTextBox(QWidget* parent = nullptr);

    QString Text() const override { return QLineEdit::text(); }
    void setText(const QString& text) override { QLineEdit::setText(text); }
    QWidget* widget() override { return this; }
    void SelectRange(int start, int length) override { setSelection(start, length); }

protected:
    void focusInEvent(QFocusEvent* event) override;
};
