/*
 * Exercises the picture viewer inside Form2: loading at natural size, the zoom buttons, and the
 * scroll bars and dragging that move the picture within the 622 by 495 viewport. It also covers
 * mouse-pointer feedback, failed loads and reloading. For each test, init builds a fresh Form2 on
 * a fresh parent together with a MessageRecorder. cleanup then requires that no message box was
 * shown and releases the form before its parent. open saves each picture under a new name and
 * shows the form, so every test starts from a prepared viewer.
 */
#include "preview/Form2.h"
#include "widgets/MousePointer.h"
#include "preview/PictureBox.h"
#include "PreviewFixtures.h"
#include "widgets/PushButton.h"
#include "core/StepError.h"
#include "TestSupport.h"

#include <QGroupBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestForm2Viewer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsPictureAtItsOwnSize();
    void zoomButtons_data();
    void zoomButtons();
    void scrollBarsMovePicture();
    void drag_data();
    void drag();
    void pointerFeedback();
    void missingPicture_data();
    void missingPicture();
    void nextPicturePreparedAfresh();
    void pictureBeyondLimits();

private:
    // Loads the picture through a saved file and shows the form; the returned reference stays
    // valid until cleanup.
    Form2& open(const QImage& picture);
    // Sends a press, a move and optionally a release to Picture1; without the release, a test sees
    // the position before it settles.
    void dragBy(QPoint press, QPoint move, bool release = true);

    QTemporaryDir m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<QWidget> m_form1;
    std::unique_ptr<Form2> m_form;
};

void TestForm2Viewer::init()
{
    m_messages = std::make_unique<MessageRecorder>();
    m_form1 = std::make_unique<QWidget>();
    m_form = std::make_unique<Form2>(m_form1.get());
}

void TestForm2Viewer::cleanup()
{
    QVERIFY(m_messages->shown.empty()); // no viewer action reports or asks anything
    m_form.reset();
    m_form1.reset();
    m_messages.reset();
}

Form2& TestForm2Viewer::open(const QImage& picture)
{
    // The counter gives each call within the run a distinct file name, so no load reads a file
    // written by an earlier call.
    static int n = 0;
    m_form->LoadPicture1(SavePicture(m_dir.path(), QStringLiteral("p%1.png").arg(++n), picture));
    m_form->show();
    return *m_form;
}

void TestForm2Viewer::dragBy(QPoint press, QPoint move, bool release)
{
    PictureBox* p = m_form->Picture1();
    SendMouse(p, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    SendMouse(p, QEvent::MouseMove, press + move, Qt::NoButton, Qt::LeftButton);
    if (release)
        SendMouse(p, QEvent::MouseButtonRelease, press + move, Qt::LeftButton, Qt::NoButton);
}

void TestForm2Viewer::showsPictureAtItsOwnSize()
{
    const QImage picture = TestPicture(900, 700);
    Form2& f = open(picture);
    QCOMPARE(f.Picture1()->geometry(), QRect(0, 0, 900, 700));
    QCOMPARE(f.Picture1()->image(), picture);
    QCOMPARE(f.HScroll1()->maximum(), 28); // 27.8
    QCOMPARE(f.VScroll1()->maximum(), 20); // 20.5 to even

    // Dragged as far as it goes, the viewport ends on the picture's last column and row.
    dragBy(QPoint(600, 480), QPoint(-600, -480), false);
    QCOMPARE(f.Picture1()->pos(), QPoint(622 - 900, 495 - 700));
    const QImage shot = f.Picture2()->grab().toImage();
    // Column 621 is the viewport's last and shows the picture's magenta last column; column 620
    // still lies in the green top-right quarter.
    QCOMPARE(shot.pixelColor(621, 100), QColor(255, 0, 255));
    QCOMPARE(shot.pixelColor(620, 100), QColor(0, 255, 0));
    // Row 494 is the viewport's last and shows the magenta last row.
    QCOMPARE(shot.pixelColor(300, 494), QColor(255, 0, 255));
}

void TestForm2Viewer::zoomButtons_data()
{
    QTest::addColumn<int>("ins");
    QTest::addColumn<int>("outs");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("hMax"); // 0: bar off
    QTest::addColumn<int>("vMax");
    // Each click adds or removes a quarter of the natural size: one in gives 1.25 × 900 = 1125,
    // two give 1.5 × 900 = 1350 (not 1.25 squared), two out give 0.5. The maxima are the overhang
    // in tens, rounded half to even: (1350 − 622) / 10 = 72.8 → 73, and (1050 − 495) / 10 = 55.5 →
    // 56.
    QTest::addRow("in") << 1 << 0 << QSize(1125, 875) << 50 << 38;
    QTest::addRow("in twice") << 2 << 0 << QSize(1350, 1050) << 73 << 56;
    QTest::addRow("out twice, no range left") << 0 << 2 << QSize(450, 350) << 0 << 0;
}

void TestForm2Viewer::zoomButtons()
{
    QFETCH(int, ins);
    QFETCH(int, outs);
    QFETCH(QSize, size);
    QFETCH(int, hMax);
    QFETCH(int, vMax);
    Form2& f = open(TestPicture(900, 700));
    // Nonzero bar positions and a custom pointer set before zooming show that zooming resets both
    // bars to 0 and restores the default pointer.
    f.HScroll1()->setValue(5);
    f.VScroll1()->setValue(3);
    MousePointer::Set(&f, MousePointer::Custom, std::nullopt);
    for (int i = 0; i < ins; ++i)
        f.PushButton1()->click();
    for (int i = 0; i < outs; ++i)
        f.PushButton2()->click();

    QCOMPARE(f.Picture1()->geometry(), QRect(QPoint(0, 0), size));
    const QImage& image = f.Picture1()->image();
    QCOMPARE(image.size(), size);
    // Sampling at one quarter and three quarters checks that the picture was scaled, not cropped:
    // red stays top left and yellow bottom right.
    QCOMPARE(image.pixelColor(size.width() / 4, size.height() / 4), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(size.width() * 3 / 4, size.height() * 3 / 4), QColor(255, 255, 0));
    QCOMPARE(f.HScroll1()->value(), 0);
    QCOMPARE(f.VScroll1()->value(), 0);
    QCOMPARE(f.HScroll1()->isEnabled(), hMax > 0);
    QCOMPARE(f.VScroll1()->isEnabled(), vMax > 0);
    // A disabled bar's maximum is not compared; the data's 0 stands for a bar that is off.
    QCOMPARE(f.HScroll1()->isEnabled() ? f.HScroll1()->maximum() : 0, hMax);
    QCOMPARE(f.VScroll1()->isEnabled() ? f.VScroll1()->maximum() : 0, vMax);
    QCOMPARE(f.mousePointer(), MousePointer::Default);
}

void TestForm2Viewer::scrollBarsMovePicture()
{
    Form2& f = open(TestPicture(900, 550)); // steps of 10 across, of 1 down
    f.HScroll1()->setValue(7);
    f.VScroll1()->setValue(55);
    QCOMPARE(f.Picture1()->pos(), QPoint(-70, -55));
    f.HScroll1()->setValue(0);
    QCOMPARE(f.Picture1()->pos(), QPoint(0, -55));
}

void TestForm2Viewer::drag_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPoint>("settled");
    QTest::addColumn<int>("hValue");
    // 962 x 800: ranges 34 and 30 (30.5 to even), steps of 10.
    QTest::addRow("worked example") << QSize(962, 800) << QPoint(-203, 0) << QPoint(-200, 0) << 20;
    // Dragged down and right from the origin, the picture cannot open space above or left of it,
    // so it settles back at (0, 0).
    QTest::addRow("towards bottom right") << QSize(962, 800) << QPoint(150, 90) << QPoint(0, 0) << 0;
    // Dragged far up and left, it stops at the range ends in whole steps: 34 × 10 = 340 across,
    // but only 30 × 10 = 300 down rather than the full 305 overhang.
    QTest::addRow("towards top left") << QSize(962, 800) << QPoint(-900, -900) << QPoint(-340, -300) << 34;
    // A picture exactly the viewport's size has no range to move in.
    QTest::addRow("as large as viewport") << QSize(622, 495) << QPoint(-50, -50) << QPoint(0, 0) << 0;
    // A smaller picture is expected to end with its far corner at the viewport's far corner: (622
    // − 300, 495 − 200).
    QTest::addRow("smaller: far side, kept") << QSize(300, 200) << QPoint(-5, -5) << QPoint(322, 295) << 0;
}

void TestForm2Viewer::drag()
{
    QFETCH(QSize, picture);
    QFETCH(QPoint, move);
    Form2& f = open(TestPicture(picture.width(), picture.height()));
    dragBy(QPoint(100, 100), move);
    // After the release, the horizontal bar follows the drag in units of the 10-pixel step: −200
    // pixels gives value 20.
    QTEST(f.Picture1()->pos(), "settled");
    QTEST(f.HScroll1()->value(), "hValue");
}

void TestForm2Viewer::pointerFeedback()
{
    Form2& f = open(TestPicture(300, 200));
    for (PushButton* b : { f.PushButton1(), f.PushButton2(), f.PushButton6(), f.PushButton8() }) {
        MousePointer::Set(&f, MousePointer::Default, std::nullopt);
        SendMouse(b, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
        // Passing over each of the four buttons switches the pointer to Custom; the reset to
        // Default before each button makes every button prove this on its own.
        QCOMPARE(f.mousePointer(), MousePointer::Custom);
    }
    // Moving over the frame away from its buttons restores the default pointer.
    SendMouse(f.Frame1(), QEvent::MouseMove, QPoint(4, 4), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Default);
    SendMouse(f.PushButton1(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    // (652, 300) lies right of the vertical bar, which ends at x 647, on the bare form, and this
    // too restores the default.
    SendMouse(&f, QEvent::MouseMove, QPoint(652, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Default);

    // A busy pointer is kept: hovering a button while busy must not replace it with the custom
    // one.
    MousePointer::Set(&f, MousePointer::Busy, std::nullopt);
    SendMouse(f.PushButton6(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Busy);
}

void TestForm2Viewer::missingPicture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("description");
    QTest::addRow("no such file") << "absent.bmp"
                                  << "File not found: ";
    QTest::addRow("not a picture") << "text.bmp"
                                   << "Invalid picture: ";
}

void TestForm2Viewer::missingPicture()
{
    QFETCH(QString, file);
    QFETCH(QString, description);
    // Both rows create the text file, so "no such file" names a different file, while "not a
    // picture" names one that exists but cannot be decoded.
    QFile text(m_dir.filePath(QStringLiteral("text.bmp")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture") > 0);
    text.close();

    // After a first picture nothing of it may stay on show.
    open(TestPicture(900, 700)).hide();
    const QString path = m_dir.filePath(file);
    try {
        m_form->LoadPicture1(path);
        // Reached only if the load did not throw.
        QFAIL("no failure");
    } catch (const StepError& e) {
        // The error's description is its kind prefix followed by the full path.
        QCOMPARE(e.description(), description + path);
    }
    m_form->show();
    Form2& f = *m_form;
    auto allWhite = [&] {
        const QImage shot = f.Picture2()->grab().toImage();
        // Sampling every seventh pixel in both directions keeps the scan short while still
        // catching any leftover patch of the earlier picture.
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                if (shot.pixelColor(x, y) != QColor(Qt::white))
                    return false;
        return true;
    };
    QVERIFY(allWhite());
    const int width = f.Picture1()->width();
    // Zoom still works on the empty picture box: it shrinks, and the viewport stays white.
    f.PushButton2()->click();
    QVERIFY(f.Picture1()->width() < width);
    QVERIFY(allWhite());
}

void TestForm2Viewer::nextPicturePreparedAfresh()
{
    Form2& f = open(TestPicture(900, 700));
    // The zoomed and scrolled state is left in place on purpose, so the next load must reset both.
    f.PushButton1()->click();
    f.HScroll1()->setValue(12);
    f.hide(); // "< Back"

    const QImage second = TestPicture(700, 550);
    f.LoadPicture1(SavePicture(m_dir.path(), QStringLiteral("second.png"), second));
    f.show();
    // Zoom is back at 1, and the bar maximum follows the new picture: 700 − 622 = 78 pixels of
    // overhang at steps of 1.
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QCOMPARE(f.Picture1()->geometry(), QRect(0, 0, 700, 550));
    QCOMPARE(f.Picture1()->image(), second);
    QCOMPARE(f.HScroll1()->maximum(), 78);
    QCOMPARE(f.viewer().hStep(), qint16(1));
    f.PushButton2()->click();
    // Zooming out from 1 gives 0.75: 700 becomes 525 and 550 becomes 412, from 412.5.
    QCOMPARE(f.Picture1()->size(), QSize(525, 412));
}

void TestForm2Viewer::pictureBeyondLimits()
{
    // 4100 wide: shown as assigned, in its frame; zooming in is refused, out allowed.
    Form2& f = open(TestPicture(4100, 60));
    // The 4100 by 60 picture appears two pixels larger each way, and its bar maximum is (4102 −
    // 622) / 10 = 348.
    QCOMPARE(f.Picture1()->size(), QSize(4102, 62));
    QCOMPARE(f.HScroll1()->maximum(), 348);
    // At this width, zooming in is expected to be refused: zoom stays 1 and the picture is kept.
    f.PushButton1()->click();
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QVERIFY(f.Picture1()->hasPicture());
    f.PushButton2()->click();
    // Zooming out is allowed and scales the picture itself: 0.75 × 4100 = 3075 and 0.75 × 60 = 45,
    // without the two extra pixels.
    QCOMPARE(f.Picture1()->size(), QSize(3075, 45));
}

QTEST_MAIN(TestForm2Viewer)
#include "TestForm2Viewer.moc"
