/*
 * Drives a PreviewWindow inside a real widget tree and checks how it shows, zooms, scrolls and
 * drags a picture, which mouse pointer it shows, and how it behaves after a failed load or when a
 * new picture is loaded. init builds a MessageRecorder, a parent window and the form again for
 * each test function. cleanup checks that the recorder's shown list stayed empty, then destroys
 * the three. open saves a picture under a new name in a shared temporary folder and loads it.
 * dragBy sends the raw press, move and release events of a drag. The expected numbers rest on a
 * viewport whose inner size is 622 x 495.
 */
#include "preview/PreviewWindow.h"
#include "widgets/MousePointer.h"
#include "preview/PictureBox.h"
#include "PreviewFixtures.h"
#include "widgets/PushButton.h"
#include "core/StepError.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

class TestPreviewViewer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsPictureAtItsOwnSize();
    void zoomButtons_data();
    void zoomButtons();
    void scrollBarsMovePicture();
    void wheelScrolls_data();
    void wheelScrolls();
    void drag_data();
    void drag();
    void pointerFeedback();
    void missingPicture_data();
    void missingPicture();
    void nextPicturePreparedAfresh();
    void pictureBeyondLimits();

private:
    PreviewWindow& open(const QImage& picture);
    void dragBy(QPoint press, QPoint move, bool release = true);

    // Lives as long as the test object, which QTest keeps for all test functions, so every picture
    // saved during the run lands in this one folder.
    QTemporaryDir m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<QWidget> m_mainWindow;
    std::unique_ptr<PreviewWindow> m_form;
};

void TestPreviewViewer::init()
{
    m_messages = std::make_unique<MessageRecorder>();
    m_mainWindow = std::make_unique<QWidget>();
    // The form takes the main window as its Qt parent, which is why cleanup destroys the form
    // first.
    m_form = std::make_unique<PreviewWindow>(m_mainWindow.get());
}

void TestPreviewViewer::cleanup()
{
    QVERIFY(m_messages->shown.empty()); // no viewer action reports or asks anything
    // The form goes before its parent. If the main window were reset first, Qt would delete the
    // form as its child, and this unique_ptr would then delete it a second time.
    m_form.reset();
    m_mainWindow.reset();
    m_messages.reset();
}

PreviewWindow& TestPreviewViewer::open(const QImage& picture)
{
    // Static, so the number keeps rising across test functions. Each call writes p1.png, p2.png
    // and so on, and never overwrites an earlier picture in the shared folder.
    static int n = 0;
    m_form->loadPicture(SavePicture(m_dir.path(), QStringLiteral("p%1.png").arg(++n), picture));
    m_form->show();
    return *m_form;
}

void TestPreviewViewer::dragBy(QPoint press, QPoint move, bool release)
{
    PictureBox* p = m_form->page();
    SendMouse(p, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // The move carries no button of its own but reports the left button as held, as a move during
    // a drag does. Without the release the drag stays held, so the caller sees the page where the
    // drag put it, before release settles it.
    SendMouse(p, QEvent::MouseMove, press + move, Qt::NoButton, Qt::LeftButton);
    if (release)
        SendMouse(p, QEvent::MouseButtonRelease, press + move, Qt::LeftButton, Qt::NoButton);
}

void TestPreviewViewer::showsPictureAtItsOwnSize()
{
    const QImage picture = TestPicture(900, 700);
    PreviewWindow& f = open(picture);
    QCOMPARE(f.page()->geometry(), QRect(0, 0, 900, 700));
    QCOMPARE(f.page()->image(), picture);
    // Across, 900 - 622 = 278 px of overflow is more than 100, so the bar steps by 10 px and its
    // range of 27.8 rounds to 28. Down, 700 - 495 = 205 px gives 20.5, rounded half to even to 20.
    QCOMPARE(f.horizontalBar()->maximum(), 28); // 27.8
    QCOMPARE(f.verticalBar()->maximum(), 20); // 20.5 to even

    // Dragged as far as it goes, the viewport ends on the picture's last column and row.
    dragBy(QPoint(600, 480), QPoint(-600, -480), false);
    // A drag of -600, -480 goes past the range, so the page stops at the far edge: 622 - 900 =
    // -278 across and 495 - 700 = -205 down. The button is still held, so this is the unsettled
    // position.
    QCOMPARE(f.page()->pos(), QPoint(622 - 900, 495 - 700));
    const QImage shot = f.viewport()->grab().toImage();
    // At offset -278, viewport column 621 shows picture column 899, the last one, and column 620
    // shows column 898. Row 494 likewise shows the picture's last row, 699.
    QCOMPARE(shot.pixelColor(621, 100), QColor(255, 0, 255));
    QCOMPARE(shot.pixelColor(620, 100), QColor(0, 255, 0));
    QCOMPARE(shot.pixelColor(300, 494), QColor(255, 0, 255));
}

void TestPreviewViewer::zoomButtons_data()
{
    QTest::addColumn<int>("ins");
    QTest::addColumn<int>("outs");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("hMax"); // 0: bar off
    QTest::addColumn<int>("vMax");
    // Zoom moves in steps of 0.25 from 1.0. At 1.25, 900 x 700 becomes 1125 x 875, so the ranges
    // are (1125 - 622) / 10 = 50.3, rounded to 50, and (875 - 495) / 10 = 38.
    QTest::addRow("in") << 1 << 0 << QSize(1125, 875) << 50 << 38;
    // At 1.5, 1350 - 622 = 728 px gives 72.8, rounded to 73, and 1050 - 495 = 555 px gives 55.5,
    // rounded half to even to 56. At 0.5 the page is 450 x 350, smaller than the viewport, so both
    // bars are off.
    QTest::addRow("in twice") << 2 << 0 << QSize(1350, 1050) << 73 << 56;
    QTest::addRow("out twice, no range left") << 0 << 2 << QSize(450, 350) << 0 << 0;
}

void TestPreviewViewer::zoomButtons()
{
    QFETCH(int, ins);
    QFETCH(int, outs);
    QFETCH(QSize, size);
    QFETCH(int, hMax);
    QFETCH(int, vMax);
    PreviewWindow& f = open(TestPicture(900, 700));
    // Nonzero scroll values and a custom pointer are set before zooming. The checks below then
    // show that a zoom puts both bars back to 0 and the pointer back to Default.
    f.horizontalBar()->setValue(5);
    f.verticalBar()->setValue(3);
    MousePointer::Set(&f, MousePointer::Custom, std::nullopt);
    for (int i = 0; i < ins; ++i)
        f.zoomInButton()->click();
    for (int i = 0; i < outs; ++i)
        f.zoomOutButton()->click();

    QCOMPARE(f.page()->geometry(), QRect(QPoint(0, 0), size));
    QCOMPARE(f.originalPicture().size(), QSize(900, 700)); // every zoom starts from it
    const QImage& image = f.page()->image();
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(size.width() / 4, size.height() / 4), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(size.width() * 3 / 4, size.height() * 3 / 4), QColor(255, 255, 0));
    QCOMPARE(f.horizontalBar()->value(), 0);
    QCOMPARE(f.verticalBar()->value(), 0);
    QCOMPARE(f.horizontalBar()->isEnabled(), hMax > 0);
    QCOMPARE(f.verticalBar()->isEnabled(), vMax > 0);
    // A disabled bar's maximum is not compared; the row's 0 only stands for the bar being off.
    QCOMPARE(f.horizontalBar()->isEnabled() ? f.horizontalBar()->maximum() : 0, hMax);
    QCOMPARE(f.verticalBar()->isEnabled() ? f.verticalBar()->maximum() : 0, vMax);
    QCOMPARE(f.mousePointer(), MousePointer::Default);
}

void TestPreviewViewer::scrollBarsMovePicture()
{
    PreviewWindow& f = open(TestPicture(900, 550)); // steps of 10 across, of 1 down
    f.horizontalBar()->setValue(7);
    f.verticalBar()->setValue(55);
    // Value 7 at 10 px a step gives -70 across. Down, 550 - 495 = 55 px is at most 100, so the bar
    // steps by 1 px and value 55 is its full range, -55.
    QCOMPARE(f.page()->pos(), QPoint(-70, -55));
    // Moving one bar leaves the other axis where it was.
    f.horizontalBar()->setValue(0);
    QCOMPARE(f.page()->pos(), QPoint(0, -55));
}

void TestPreviewViewer::wheelScrolls_data()
{
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPoint>("page");
    // One notch is 120 eighths of a degree and moves the page 60 px, which is 6 steps of the 10 px
    // bar. Shift turns a vertical turn into a horizontal scroll, and scrolling up at value 0 stays
    // at 0.
    QTest::addRow("down") << QPoint(0, -120) << false << QPoint(0, -60);
    QTest::addRow("down with Shift: across") << QPoint(0, -120) << true << QPoint(-60, 0);
    QTest::addRow("sideways wheel") << QPoint(-120, 0) << false << QPoint(-60, 0);
    QTest::addRow("up at the top") << QPoint(0, 120) << false << QPoint(0, 0);
}

// The mouse wheel over the picture scrolls it, down, or across with Shift.
void TestPreviewViewer::wheelScrolls()
{
    QFETCH(QPoint, delta);
    QFETCH(bool, shift);
    QFETCH(QPoint, page);
    PreviewWindow& f = open(TestPicture(900, 700)); // steps of 10 both ways
    const QPoint at(20, 20);
    // The event is built at page coordinates (20, 20) with the matching screen position and sent
    // straight to the page, so no real pointer is involved.
    QWheelEvent wheel(at, f.page()->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
        shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.page(), &wheel);
    QCOMPARE(f.page()->pos(), page);
}

void TestPreviewViewer::drag_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPoint>("settled");
    QTest::addColumn<int>("hValue");
    // 962 x 800: ranges 34 and 30 (30.5 to even), steps of 10.
    QTest::addRow("worked example") << QSize(962, 800) << QPoint(-203, 0) << QPoint(-200, 0) << 20;
    QTest::addRow("towards bottom right") << QSize(962, 800) << QPoint(150, 90) << QPoint(0, 0) << 0;
    // Across, the page stops at 622 - 962 = -340, 100 %, value 34. Down, the edge at -305 is also
    // 100 %, value 30, so the page settles at 30 steps of 10 px, -300.
    QTest::addRow("towards top left") << QSize(962, 800) << QPoint(-900, -900) << QPoint(-340, -300) << 34;
    // A picture as large as the viewport has no range, so it cannot move.
    QTest::addRow("as large as viewport") << QSize(622, 495) << QPoint(-50, -50) << QPoint(0, 0) << 0;
    // A smaller picture dragged left jumps to the far side, at 622 - 300 = 322 and 495 - 200 =
    // 295. On release its percentage falls below 0 and is ignored, so the page stays there.
    QTest::addRow("smaller: far side, kept") << QSize(300, 200) << QPoint(-5, -5) << QPoint(322, 295) << 0;
}

void TestPreviewViewer::drag()
{
    QFETCH(QSize, picture);
    QFETCH(QPoint, move);
    PreviewWindow& f = open(TestPicture(picture.width(), picture.height()));
    dragBy(QPoint(100, 100), move);
    QTEST(f.page()->pos(), "settled");
    QTEST(f.horizontalBar()->value(), "hValue");
}

void TestPreviewViewer::pointerFeedback()
{
    PreviewWindow& f = open(TestPicture(300, 200));
    // The pointer is put back to Default before each button, so each of the four buttons is shown
    // to switch it to Custom on hover by itself.
    for (PushButton* b : { f.zoomInButton(), f.zoomOutButton(), f.saveButton(), f.backButton() }) {
        MousePointer::Set(&f, MousePointer::Default, std::nullopt);
        SendMouse(b, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.mousePointer(), MousePointer::Custom);
    }
    // Moving onto the zoom frame, outside its buttons, gives the Default pointer back.
    SendMouse(f.zoomFrame(), QEvent::MouseMove, QPoint(4, 4), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Default);
    SendMouse(f.zoomInButton(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    // After hovering a button again, a move over the form itself at (652, 300) also restores
    // Default.
    SendMouse(&f, QEvent::MouseMove, QPoint(652, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Default);

    // A Busy pointer is not replaced by a button's hover feedback.
    MousePointer::Set(&f, MousePointer::Busy, std::nullopt);
    SendMouse(f.saveButton(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Busy);
}

void TestPreviewViewer::missingPicture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("description");
    QTest::addRow("no such file") << "absent.bmp"
                                  << "File not found: ";
    QTest::addRow("not a picture") << "text.bmp"
                                   << "Invalid picture: ";
}

void TestPreviewViewer::missingPicture()
{
    QFETCH(QString, file);
    QFETCH(QString, description);
    QFile text(m_dir.filePath(QStringLiteral("text.bmp")));
    // A file with a .bmp name and text content, for the "not a picture" row. The other row names a
    // file that is never written.
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture") > 0);
    text.close();

    // After a first picture nothing of it may stay on show.
    open(TestPicture(900, 700)).hide();
    const QString path = m_dir.filePath(file);
    try {
        m_form->loadPicture(path);
        // Reached only if loadPicture returns normally. The failure must come as a StepError whose
        // description is the row's text followed by the full path, and cleanup makes sure nothing
        // was shown to the user.
        QFAIL("no failure");
    } catch (const StepError& e) {
        QCOMPARE(e.description(), description + path);
    }
    m_form->show();
    PreviewWindow& f = *m_form;
    auto allWhite = [&] {
        const QImage shot = f.viewport()->grab().toImage();
        // Samples every 7th pixel in both directions rather than every pixel. Any sample that is
        // not white fails the check.
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                if (shot.pixelColor(x, y) != QColor(Qt::white))
                    return false;
        return true;
    };
    QVERIFY(allWhite());
    const int width = f.page()->width();
    // Zooming still works on the emptied page: the page shrinks, and nothing of the first picture
    // comes back.
    f.zoomOutButton()->click();
    QVERIFY(f.page()->width() < width);
    QVERIFY(allWhite());
}

void TestPreviewViewer::nextPicturePreparedAfresh()
{
    PreviewWindow& f = open(TestPicture(900, 700));
    f.zoomInButton()->click();
    // The first picture is left zoomed and scrolled, so the checks below show that the second load
    // starts again from zoom 1.0 with a range of its own.
    f.horizontalBar()->setValue(12);
    f.hide(); // "< Back"

    const QImage second = TestPicture(700, 550);
    f.loadPicture(SavePicture(m_dir.path(), QStringLiteral("second.png"), second));
    f.show();
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QCOMPARE(f.page()->geometry(), QRect(0, 0, 700, 550));
    QCOMPARE(f.page()->image(), second);
    // 700 - 622 = 78 px of overflow is at most 100, so the range is 78 with steps of 1 px, unlike
    // the first picture's steps of 10.
    QCOMPARE(f.horizontalBar()->maximum(), 78);
    QCOMPARE(f.viewer().hStep(), qint16(1));
    f.zoomOutButton()->click();
    // At zoom 0.75, 700 x 550 becomes 525 x 412.5, cut down to 412.
    QCOMPARE(f.page()->size(), QSize(525, 412));
}

void TestPreviewViewer::pictureBeyondLimits()
{
    // 4100 wide: shown as assigned, in its frame; zooming in is refused, out allowed.
    PreviewWindow& f = open(TestPicture(4100, 60));
    // The page is 2 px larger than the picture in each direction.
    QCOMPARE(f.page()->size(), QSize(4102, 62));
    QCOMPARE(f.horizontalBar()->maximum(), 348);
    // Zooming in would make the page larger still, so it is refused: the zoom stays 1.0 and the
    // page keeps its picture.
    f.zoomInButton()->click();
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QVERIFY(f.page()->hasPicture());
    f.zoomOutButton()->click();
    // Zoom 0.75 of the picture's own 4100 x 60 gives 3075 x 45.
    QCOMPARE(f.page()->size(), QSize(3075, 45));
}

QTEST_MAIN(TestPreviewViewer)
#include "TestPreviewViewer.moc"
