/*
 * Tests the start-up loading of a hand cursor file beside the program. Each data row writes some
 * bytes, or no file at all. The test then starts a session and checks whether a custom pointer was
 * loaded, with its hot spot and size. It also checks that a move over the start button shows that
 * pointer, or the pointing hand when none was loaded. handCursor builds the file in memory with
 * two little-endian writers.
 */
#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "app/MainWindow.h"
#include "widgets/MousePointer.h"
#include "widgets/PushButton.h"
#include "NoticeSession.h"

#include <QFile>
#include <QtTest>

namespace {

void put16(QByteArray& b, int v)
{
    // The low byte is written first, then the high byte.
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& b, int v)
{
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}

// A 32 x 32 black-and-white cursor: a white square on a transparent ground.
QByteArray handCursor(int hotX, int hotY)
{
    QByteArray b;
    put16(b, 0);
    put16(b, 2);
    put16(b, 1);
    // 40 + 8 + 256 = 304. That is the count of bytes written after the 22 header bytes (6 + 16),
    // so the whole file is 326 bytes.
    const int size = 40 + 8 + 2 * 32 * 4;
    b.append(char(32)).append(char(32)).append('\0').append('\0');
    put16(b, hotX);
    put16(b, hotY);
    put32(b, size);
    put32(b, 6 + 16);
    for (int v : { 40, 32, 64 })
        put32(b, v);
    put16(b, 1);
    put16(b, 1);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    put32(b, 0x000000);
    put32(b, 0xFFFFFF);
    for (int y = 0; y < 32; ++y)
        put32(b, y >= 8 && y < 24 ? 0x0000FFFF : 0); // colour: 16 columns white
    // The cast in int(0xFFFF0000) carries the bit pattern through put32's int parameter, and -1
    // writes four 0xFF bytes.
    for (int y = 0; y < 32; ++y)
        put32(b, y >= 8 && y < 24 ? int(0xFFFF0000) : -1); // mask: the rest transparent
    return b;
}

} // namespace

// The start-up reads "HAND-M.CUR" beside the program; this test's executable has a folder
// of its own so no other test sees the file.
class TestHandCursor : public QObject
{
    Q_OBJECT

    QString cursorPath() const { return ProgramFolder() + QStringLiteral("/HAND-M.CUR"); }

private slots:
    void init()
    {
        // With a source of 0.5, MaybeOpenHomePage computes floor(50) + 1 = 51, which is not 7.
        Random::setSource([] { return 0.5; }); // no home page
        QFile::remove(cursorPath());
    }
    void cleanup()
    {
        Random::setSource(nullptr);
        QFile::remove(cursorPath());
    }

    void handCursorAtStart_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<bool>("loaded");
        QTest::addRow("present") << handCursor(6, 2) << true;
        QTest::addRow("absent") << QByteArray() << false;
        QTest::addRow("not a cursor") << QByteArray("GIF89a, or anything else") << false;
        // This array is empty but not null, so a zero-length file is written, unlike in the absent
        // row.
        QTest::addRow("empty") << QByteArray("") << false;
        // This keeps 200 of the 326 bytes: the 22 header bytes, 48 more, the 128 colour-row bytes,
        // and 2 bytes into the mask rows.
        QTest::addRow("truncated") << handCursor(6, 2).left(200) << false;
    }

    void handCursorAtStart()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, loaded);
        // isNull tells the absent row (QByteArray()) apart from the empty one (QByteArray("")).
        if (!file.isNull()) {
            QFile f(cursorPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        NoticeSession s;
        MainWindow& form = s.start(false);
        QCOMPARE(bool(form.customPointer()), loaded);
        if (loaded) {
            QCOMPARE(form.customPointer()->hotSpot(), QPoint(6, 2));
            QCOMPARE(form.customPointer()->pixmap().size(), QSize(32, 32));
        }

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Emitting mouseMoved stands for the pointer moving over the start button.
        emit form.startButton()->mouseMoved();
        QCOMPARE(form.mousePointer(), MousePointer::Custom);
        QCOMPARE(form.cursor().shape(), loaded ? Qt::BitmapCursor : Qt::PointingHandCursor);
        if (loaded)
            QCOMPARE(form.cursor().hotSpot(), QPoint(6, 2));
    }
};

QTEST_MAIN(TestHandCursor)
#include "TestHandCursor.moc"
