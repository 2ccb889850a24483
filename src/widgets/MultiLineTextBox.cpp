#include "widgets/MultiLineTextBox.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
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

// A block past the end counts as no joint, so callers may pass next() of the last block.
bool continues(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().boolProperty(kContinues);
}

// Copies the block format at the cursor, so new blocks keep its other formatting; only the joint
// flag is set or cleared.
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
    // Cuts just after the nearest space among the kSlack characters that end at from + kChunk. For
    // example, starting at 0 in a 10000-character line with a space at index 3500, the block takes
    // 3501 characters, ending with the space.
    for (qsizetype i = from + kChunk; i > from + kChunk - kSlack; --i) {
        if (line[i - 1].isSpace())
            return i - from;
    }
    // Never between the halves of a surrogate pair.
    return line[from + kChunk - 1].isHighSurrogate() ? kChunk - 1 : kChunk;
}

bool isBackwardDelete(QKeyEvent* e)
{
    // Backspace alone or with Shift, or the platform's delete-previous-word keys.
    return (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))
        || e->matches(QKeySequence::DeleteStartOfWord);
}

bool isForwardDelete(QKeyEvent* e)
{
    return e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord)
        || e->matches(QKeySequence::DeleteEndOfLine);
}

// The field to assistive tools: its text as one with LF line breaks, joints left out, and
// offsets counted in that text.
class AccessibleBox : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleEditableTextInterface
{
public:
    explicit AccessibleBox(MultiLineTextBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !box()->isReadOnly();
        s.readOnly = box()->isReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? all() : QAccessibleWidget::text(t);
    }

    // Text
    QString text(int start, int end) const override
    {
        // start and end are offsets with LF breaks; they are mapped to document positions, and the
        // text between them is joined with LF.
        return box()->textBetween(doc(start), doc(end), u"\n");
    }
    // The document counts a final paragraph separator, hence the minus one before the count is
    // converted to an offset.
    int characterCount() const override { return offset(box()->document()->characterCount() - 1); }
    int cursorPosition() const override { return offset(box()->textCursor().position()); }
    void setCursorPosition(int position) override { select(position, position); }
    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        const QTextCursor c = box()->textCursor();
        if (index == 0 && c.hasSelection()) {
            *start = offset(c.selectionStart());
            *end = offset(c.selectionEnd());
        }
    }
    void addSelection(int start, int end) override { select(start, end); }
    void removeSelection(int) override { setCursorPosition(cursorPosition()); }
    void setSelection(int, int start, int end) override { select(start, end); }
    QRect characterRect(int at) const override
    {
        QTextCursor c(box()->document());
        c.setPosition(doc(at));
        QRect r = box()->cursorRect(c);
        r.moveTopLeft(box()->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return offset(box()->cursorForPosition(box()->viewport()->mapFromGlobal(point)).position());
    }
    void scrollToSubstring(int start, int) override
    {
        select(start, start);
        box()->ensureCursorVisible();
    }
    QString attributes(int at, int* start, int* end) const override
    {
        *start = *end = at;
        return QString();
    }

    // Editable text
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int at, const QString& text) override { replaceText(at, at, text); }
    // Runs in one edit block, so undo takes the replacement as a single step. insertLines splits
    // long inserted lines into joints, as setText does.
    void replaceText(int start, int end, const QString& text) override
    {
        QTextCursor c(box()->document());
        c.setPosition(doc(start));
        c.setPosition(doc(end), QTextCursor::KeepAnchor);
        c.beginEditBlock();
        c.removeSelectedText();
        MultiLineTextBox::insertLines(c, text);
        c.endEditBlock();
    }

private:
    MultiLineTextBox* box() const { return static_cast<MultiLineTextBox*>(widget()); }
    QString all() const { return text(0, characterCount()); }
    int doc(int at) const { return box()->toDocument(at, 1); }
    int offset(int position) const { return box()->fromDocument(position, 1); }
    void select(int start, int end)
    {
        QTextCursor c = box()->textCursor();
        c.setPosition(doc(start));
        c.setPosition(doc(end), QTextCursor::KeepAnchor);
        box()->setTextCursor(c);
    }
};

QAccessibleInterface* accessibleFactory(const QString& key, QObject* object)
{
    // The key is the class name. Any other object gets nullptr, which leaves it to other
    // factories.
    if (key == QLatin1String("MultiLineTextBox"))
        if (auto* box = qobject_cast<MultiLineTextBox*>(object))
            return new AccessibleBox(box);
    return nullptr;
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
    static const bool installed = (QAccessible::installFactory(accessibleFactory), true);
    Q_UNUSED(installed);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_textValid = false; });
    // QPlainTextEdit also signals format-only changes; pass on real text changes only.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // setText emits textChanged once itself when it is done, so the signals from its steps are
        // skipped here.
        if (m_settingText)
            return;
        const QString now = Text();
        // Format-only changes, such as setting a joint flag, leave the text equal and fire
        // nothing.
        if (now == m_last)
            return;
        m_last = now;
        if (onChange)
            onChange();
    });
}

QString MultiLineTextBox::Text() const
{
    // The range ends before the document's final paragraph separator, and line breaks come out as
    // CRLF.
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
    // Blocks share a few formats; look each up once (many short lines are many blocks).
    QHash<int, bool> joints;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        const int start = qMax(from, b.position());
        const int end = qMin(to, b.position() + b.length() - 1);
        auto joint = joints.constFind(b.blockFormatIndex());
        if (joint == joints.cend())
            joint = joints.insert(b.blockFormatIndex(), continues(b));
        // A block that starts after from gets a break before it unless it is a joint. Example:
        // blocks "ab" at 0, joint "cd" at 3 and "ef" at 6, read from 0 to 8 with CRLF, give
        // "abcd\r\nef".
        if (b.position() > from && !*joint)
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
    // The input's CRLF and CR have already become LF, so it is compared with LF breaks. Setting
    // the same text therefore changes nothing: not the undo history, the caret or the signals.
    if (t == textBetween(0, document()->characterCount() - 1, u"\n"))
        return;
    // Built without undo and announced once, whole.
    m_settingText = true;
    document()->setUndoRedoEnabled(false);
    // Empties the document, so insertLines starts in its one remaining block; m_settingText skips
    // the textChanged from this step.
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

// Inserts at the cursor. The first line continues the cursor's block, each LF starts a non-joint
// block, and each further chunk of a long line starts a joint block. Example: "ab\n\ncd" gives
// "ab", an empty block and "cd"; empty text inserts nothing.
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
        // Text that ends in LF ends with an empty block, because the loop runs once more after the
        // last LF.
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
}

// Walks the blocks from the first one; text is the offset at which block b starts. Example with
// blocks "ab", joint "cd" and "ef" at breakLength 2 (text "abcd\r\nef"): offset 4 gives 5, the end
// of "cd"; offset 5, inside the CRLF, gives 6, the start of "ef".
int MultiLineTextBox::toDocument(int textPosition, int breakLength) const
{
    // A joint counts none in the text and one in the document.
    int text = 0;
    QTextBlock b = document()->firstBlock();
    for (;;) {
        const int length = b.length() - 1;
        const QTextBlock next = b.next();
        if (textPosition <= text + length || !next.isValid())
            return b.position() + qBound(0, textPosition - text, length);
        text += length + (continues(next) ? 0 : breakLength);
        if (textPosition < text)
            return next.position();
        b = next;
    }
}

// Counts back from the block that holds position, adding each earlier block's length plus a break
// unless the block after it is a joint. Example with the blocks above and breakLength 1: position
// 7, just after "e", gives 1 + (2 + 1) + (2 + 0) = 6.
int MultiLineTextBox::fromDocument(int position, int breakLength) const
{
    int text = 0;
    QTextBlock b = document()->findBlock(position);
    text += position - b.position();
    for (b = b.previous(); b.isValid(); b = b.previous())
        text += b.length() - 1 + (continues(b.next()) ? 0 : breakLength);
    return text;
}

void MultiLineTextBox::SelectRange(int start, int length)
{
    // start and length count in Text, with CRLF breaks. The start is clamped to the text, and the
    // end to the range from start to the text's end, so a negative length selects nothing.
    const int size = int(Text().size());
    start = qBound(0, start, size);
    QTextCursor c = textCursor();
    c.setPosition(toDocument(start, 2));
    c.setPosition(toDocument(qBound(start, start + length, size), 2), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void MultiLineTextBox::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    // The base class handles focus first; then gotFocus gets this box and the focus reason.
    gotFocus(this, event->reason());
}

void MultiLineTextBox::keyPressEvent(QKeyEvent* event)
{
    QTextCursor c = textCursor();
    // Enter or Return, alone or with Shift or the keypad flag, so Shift+Enter too gives a plain
    // new block rather than a line separator.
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
            // Backspace at the start of a joint moves the caret to the end of the block before it.
            // This repeats while that block is an empty joint too, so the character before the
            // caret is what gets deleted.
            while (c.atBlockStart() && continues(c.block()))
                c.movePosition(QTextCursor::PreviousBlock), c.movePosition(QTextCursor::EndOfBlock);
            setTextCursor(c);
        } else if (isForwardDelete(event)) {
            // Likewise, Delete at a block end moves into the following joint, past any empty ones.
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
    // Copy and drag carry the selection with LF breaks and without joints.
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
    // Paragraph separators become LF as well; line separators stay and are read as breaks later.
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    insertLines(c, t);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}
