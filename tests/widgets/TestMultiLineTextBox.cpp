#include "widgets/MultiLineTextBox.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>

namespace {

constexpr int kMega = 1 << 20;

QString repeated(const QString& unit, int size)
{
    QString s;
    s.reserve(size + unit.size());
    while (s.size() < size)
        s += unit;
    s.truncate(size);
    return s;
}

// Characters that differ from their neighbours, so an edit shows where it landed.
QString digits(int size)
{
    return repeated(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz"), size);
}

QString withLf(QString crLf)
{
    return crLf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString copiedAll(MultiLineTextBox& box)
{
    QApplication::clipboard()->clear();
    box.selectAll();
    box.copy();
    return QApplication::clipboard()->text();
}

// The first place inside a line where the field's document breaks its text: the text
// position and the document positions at either side of it.
struct Joint
{
    int text = -1;
    int before = -1;
    int after = -1;
};

Joint firstJoint(const MultiLineTextBox& box)
{
    const QTextBlock second = box.document()->firstBlock().next();
    if (!second.isValid())
        return {};
    return { second.position() - 1, second.position() - 1, second.position() };
}

} // namespace

class TestMultiLineTextBox : public QObject
{
    Q_OBJECT

private slots:
    // What is set comes back whole: through Text(), a copy of everything, the accessible
    // text, and a paste of the copy into an empty field.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("text");
        const QString paragraph = repeated(QStringLiteral("lorem ipsum dolor sit amet "), kMega);
        const QString word = repeated(QStringLiteral("x"), kMega);
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("CR LF") << QStringLiteral("a\r\n\r\nb\r\n") << QStringLiteral("a\r\n\r\nb\r\n");
        QTest::newRow("lone LF and CR") << QStringLiteral("a\nb\rc") << QStringLiteral("a\r\nb\r\nc");
        QTest::newRow("1 MB word") << word << word;
        QTest::newRow("1 MB paragraph") << paragraph << paragraph;
        const QString mixed = digits(300000) + QStringLiteral("\r\nshort\r\n\r\n")
            + paragraph.left(300000) + QStringLiteral("\r\n") + QString(70000, QLatin1Char(' '));
        QTest::newRow("mixed") << mixed << mixed;
    }

    void roundTrip()
    {
        QFETCH(QString, set);
        QFETCH(QString, text);
        MultiLineTextBox box;
        box.resize(300, 200);
        box.setText(set);
        QCOMPARE(box.Text(), text);
        QCOMPARE(copiedAll(box), withLf(text));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
        QVERIFY(a && a->textInterface());
        QCOMPARE(a->textInterface()->characterCount(), int(withLf(text).size()));
        QCOMPARE(a->textInterface()->text(0, int(withLf(text).size())), withLf(text));

        MultiLineTextBox pasted;
        pasted.resize(300, 200);
        pasted.show();
        pasted.paste();
        QCOMPARE(pasted.Text(), text);
    }

    // A huge run without break opportunities is laid out, shown and edited. How long that
    // takes (200,000 characters took 8 s once) is bench/form_bench's to print.
    void hugeWordIsShownAndEdited_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("word") << repeated(QStringLiteral("x"), 200000);
        QTest::newRow("paragraph") << repeated(QStringLiteral("lorem ipsum dolor sit amet "), kMega);
    }

    void hugeWordIsShownAndEdited()
    {
        QFETCH(QString, text);
        MultiLineTextBox box;
        box.resize(300, 200);
        box.setText(text);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.moveCursor(QTextCursor::End);
        QTest::keyClick(&box, Qt::Key_A);
        QCOMPARE(box.Text(), text + QLatin1Char('a'));
    }

    // Editing on either side of a place where a long line is broken up edits the text as
    // if there were no break there; undo brings the text back.
    void editAtJoint_data()
    {
        QTest::addColumn<bool>("afterJoint");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("removeFrom");   // relative to the joint
        QTest::addColumn<int>("removeCount");
        QTest::addColumn<QString>("insert");
        for (bool after : { false, true }) {
            const QByteArray side = after ? "after: " : "before: ";
            QTest::newRow(side + "backspace") << after << int(Qt::Key_Backspace) << -1 << 1 << QString();
            QTest::newRow(side + "delete") << after << int(Qt::Key_Delete) << 0 << 1 << QString();
            QTest::newRow(side + "enter") << after << int(Qt::Key_Return) << 0 << 0 << QStringLiteral("\r\n");
            QTest::newRow(side + "letter") << after << int(Qt::Key_Z) << 0 << 0 << QStringLiteral("z");
        }
    }

    void editAtJoint()
    {
        QFETCH(bool, afterJoint);
        QFETCH(int, key);
        QFETCH(int, removeFrom);
        QFETCH(int, removeCount);
        QFETCH(QString, insert);
        const QString text = digits(50000) + QStringLiteral("\r\nend");
        MultiLineTextBox box;
        box.resize(300, 200);
        box.show();
        box.setText(text);
        const Joint j = firstJoint(box);
        QVERIFY2(j.text > 0 && j.text < 50000, "a 50,000 character line is broken up");
        QTextCursor c = box.textCursor();
        c.setPosition(afterJoint ? j.after : j.before);
        box.setTextCursor(c);
        int changes = 0;
        box.onChange = [&changes] { ++changes; };

        QTest::keyClick(&box, Qt::Key(key));
        QString expected = text;
        expected.remove(j.text + removeFrom, removeCount);
        expected.insert(j.text + removeFrom, insert);
        QCOMPARE(box.Text(), expected);
        QCOMPARE(changes, 1);
        QCOMPARE(copiedAll(box), withLf(expected));

        box.undo();
        QCOMPARE(box.Text(), text);
        box.redo();
        QCOMPARE(box.Text(), expected);
    }

    // A selection across a joint: selected and copied by text positions, deleted, undone.
    void selectionAcrossJoint()
    {
        const QString text = QStringLiteral("first\r\n") + digits(50000);
        MultiLineTextBox box;
        box.resize(300, 200);
        box.setText(text);
        const Joint j = firstJoint(box);
        QVERIFY(j.text > 0);
        // The joint of the long line is past its own start.
        QTextBlock b = box.document()->firstBlock().next().next();
        QVERIFY(b.isValid());
        // The CR LF after "first" counts one more in the text, the joint one less.
        const int joint = b.position();
        box.SelectRange(joint - 5, 10);
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), text.mid(joint - 5, 10));
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.Text(), QString(text).remove(joint - 5, 10));
        box.undo();
        QCOMPARE(box.Text(), text);
    }
};

QTEST_MAIN(TestMultiLineTextBox)
#include "TestMultiLineTextBox.moc"
