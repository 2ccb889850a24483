#include "widgets/MultiLineTextBox.h"

#include <QFocusEvent>
#include <QScrollBar>
#include <QTextCursor>

MultiLineTextBox::MultiLineTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // QPlainTextEdit also signals format-only changes; pass on real text changes only.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = Text();
        if (now == m_last)
            return;
        m_last = now;
        if (onChange)
            onChange();
    });
}

QString MultiLineTextBox::Text() const
{
    QString t = toPlainText();
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

void MultiLineTextBox::setText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (t == toPlainText())
        return;
    setPlainText(t);
}

void MultiLineTextBox::SelectRange(int start, int length)
{
    // Positions count CR LF as two characters, the document a break as one.
    const QString text = Text();
    auto toDocument = [&text](int pos) {
        pos = qBound(0, pos, int(text.size()));
        return pos - int(text.left(pos).count(QStringLiteral("\r\n")));
    };
    QTextCursor c = textCursor();
    c.setPosition(toDocument(start));
    c.setPosition(toDocument(start + length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void MultiLineTextBox::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    gotFocus(this, event->reason());
}
