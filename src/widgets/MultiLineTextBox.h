#pragma once

#include "widgets/TextBox.h"

#include <QPlainTextEdit>

class QTextCursor;

// A multi-line field with a vertical scroll bar that wraps at its width. Its text uses
// CR LF line breaks; Tab moves the focus on. Entering it selects its whole text.
//
// A long line is held as several blocks of a few thousand characters, each after the
// first marked as continuing the line, so that laying out or editing it costs no more
// than one such block. Text(), copying and selecting by position see the line whole.
class MultiLineTextBox : public QPlainTextEdit, public TextBox
{
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget* parent = nullptr);

    QString Text() const override;
    void setText(const QString& text) override;
    QWidget* widget() override { return this; }
    void SelectRange(int start, int length) override;

    // The text between two document positions, joints left out, lines ended by `lineBreak`.
    QString textBetween(int from, int to, QStringView lineBreak) const;
    // Between document positions and positions in the text whose line breaks count
    // `breakLength` characters (joints none).
    int toDocument(int textPosition, int breakLength) const;
    int fromDocument(int position, int breakLength) const;
    // Inserts text with LF line breaks at the cursor, long lines broken into blocks.
    static void insertLines(QTextCursor& cursor, const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString m_last;
    mutable QString m_text; // Text() since the last change of the document
    mutable bool m_textValid = false;
    bool m_settingText = false;
};
