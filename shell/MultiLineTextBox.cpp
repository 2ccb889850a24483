#include "MultiLineTextBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A line longer than kChunk characters is broken into blocks of about that size, after a
// space found in the last kSlack characters when there is one, anywhere otherwise.
constexpr int kChunk = 4096;
constexpr int kSlack = 1024;

// Block-format property of a block that continues the line of the block before it. Being
// part of the format, it goes with the block through undo and redo.
constexpr int kContinues = QTextFormat::UserProperty + 1;

bool continues(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().boolProperty(kContinues);
}

QTextBlockFormat lineFormat(const QTextCursor& cursor, bool continuing)
{
    QTextBlockFormat f = cursor.blockFormat();
    if (continuing)
        f.setProperty(kContinues, true);
    else
        f.clearProperty(kContinues);
    return f;
}

// The length of the next block's share of `line` from `from`.
qsizetype chunkLength(QStringView line, qsizetype from)
{
    const qsizetype left = line.size() - from;
    if (left <= kChunk)
        return left;
    for (qsizetype i = from + kChunk; i > from + kChunk - kSlack; --i) {
        if (line[i - 1].isSpace())
            return i - from;
    }
    // Never between the halves of a surrogate pair.
    return line[from + kChunk - 1].isHighSurrogate() ? kChunk - 1 : kChunk;
}

bool isBackwardDelete(QKeyEvent* e)
{
    return (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))
        || e->matches(QKeySequence::DeleteStartOfWord);
}

bool isForwardDelete(QKeyEvent* e)
{
    return e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord)
        || e->matches(QKeySequence::DeleteEndOfLine);
}

} // namespace

MultiLineTextBox::MultiLineTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A run without a break opportunity wraps anywhere, so its layout stays linear.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_textValid = false; });
    // QPlainTextEdit also signals format-only changes; pass on real text changes only.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingText)
            return;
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
    if (!m_textValid) {
        m_text = textBetween(0, document()->characterCount() - 1, u"\r\n");
        m_textValid = true;
    }
    return m_text;
}

QString MultiLineTextBox::textBetween(int from, int to, QStringView lineBreak) const
{
    QString out;
    out.reserve(to - from);
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        const int start = qMax(from, b.position());
        const int end = qMin(to, b.position() + b.length() - 1);
        if (b.position() > from && !continues(b))
            out += lineBreak;
        out += QStringView(b.text()).mid(start - b.position(), end - start);
    }
    // A line separator (Shift+Enter elsewhere) breaks the line as well.
    if (out.contains(QChar::LineSeparator))
        out.replace(QChar::LineSeparator, lineBreak.toString());
    return out;
}

void MultiLineTextBox::setText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (t == textBetween(0, document()->characterCount() - 1, u"\n"))
        return;
    // Built without undo and announced once, whole.
    m_settingText = true;
    document()->setUndoRedoEnabled(false);
    setPlainText(QString());
    QTextCursor c(document());
    c.beginEditBlock();
    insertLines(c, t);
    c.endEditBlock();
    document()->setUndoRedoEnabled(true);
    m_settingText = false;
    moveCursor(QTextCursor::Start);
    emit textChanged();
}

void MultiLineTextBox::insertLines(QTextCursor& cursor, const QString& text)
{
    const QTextBlockFormat newLine = lineFormat(cursor, false);
    const QTextBlockFormat joint = lineFormat(cursor, true);
    qsizetype lineStart = 0;
    for (bool first = true;; first = false) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        if (!first)
            cursor.insertBlock(newLine);
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        for (qsizetype at = 0; at < line.size();) {
            const qsizetype n = chunkLength(line, at);
            if (at > 0)
                cursor.insertBlock(joint);
            cursor.insertText(line.mid(at, n).toString());
            at += n;
        }
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
}

int MultiLineTextBox::toDocument(int textPosition) const
{
    // A line break counts two characters in the text and one in the document, a joint
    // none in the text and one in the document.
    int text = 0;
    QTextBlock b = document()->firstBlock();
    for (;;) {
        const int length = b.length() - 1;
        const QTextBlock next = b.next();
        if (textPosition <= text + length || !next.isValid())
            return b.position() + qBound(0, textPosition - text, length);
        text += length + (continues(next) ? 0 : 2);
        if (textPosition < text)
            return next.position();
        b = next;
    }
}

void MultiLineTextBox::SelectRange(int start, int length)
{
    const int size = int(Text().size());
    start = qBound(0, start, size);
    QTextCursor c = textCursor();
    c.setPosition(toDocument(start));
    c.setPosition(toDocument(qBound(start, start + length, size)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void MultiLineTextBox::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    gotFocus(this, event->reason());
}

void MultiLineTextBox::keyPressEvent(QKeyEvent* event)
{
    QTextCursor c = textCursor();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        // A new line, never a continuation of the one the caret is in.
        c.beginEditBlock();
        c.removeSelectedText();
        c.insertBlock(lineFormat(c, false));
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    if (!c.hasSelection()) {
        // At a joint the caret has two places for one text position; step over the joint
        // so that a deletion takes a character, not the joint.
        if (isBackwardDelete(event)) {
            while (c.atBlockStart() && continues(c.block()))
                c.movePosition(QTextCursor::PreviousBlock), c.movePosition(QTextCursor::EndOfBlock);
            setTextCursor(c);
        } else if (isForwardDelete(event)) {
            while (c.atBlockEnd() && continues(c.block().next()))
                c.movePosition(QTextCursor::NextBlock);
            setTextCursor(c);
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData* MultiLineTextBox::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    data->setText(textBetween(c.selectionStart(), c.selectionEnd(), u"\n"));
    return data;
}

void MultiLineTextBox::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QString t = source->text();
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    insertLines(c, t);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}
