#include "Form2.h"
#include "MousePointer.h"
#include "PictureBox.h"
#include "PreviewFixtures.h"
#include "PushButton.h"
#include "ReportingProcedure.h"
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
    void zoomLimits();
    void scrollBarsMovePicture_data();
    void scrollBarsMovePicture();
    void dragSettlesOnScrollPosition_data();
    void dragSettlesOnScrollPosition();
    void releaseWithoutRangeMovesNothing();
    void pointerFeedback();
    void missingPicture_data();
    void missingPicture();
    void nextPicturePreparedAfresh();
    void pictureBeyondLimits();

private:
    Form2& open(const QImage& picture);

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
    m_form.reset();
    m_form1.reset();
    m_messages.reset();
}

Form2& TestForm2Viewer::open(const QImage& picture)
{
    static int n = 0;
    const QString name = QStringLiteral("picture%1.png").arg(++n);
    m_form->LoadPicture1(SavePicture(m_dir.path(), name, picture));
    m_form->show();
    return *m_form;
}

void TestForm2Viewer::showsPictureAtItsOwnSize()
{
    const QImage picture = TestPicture(900, 700);
    Form2& f = open(picture);
    QVERIFY(f.isPrepared());
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QCOMPARE(f.Picture1()->geometry(), QRect(0, 0, 900, 700));
    QCOMPARE(f.Picture1()->image(), picture); // neither cropped nor stretched
    QCOMPARE(f.HScroll1()->maximum(), 28); // (900 - 622) / 10
    QCOMPARE(f.VScroll1()->maximum(), 20); // (700 - 495) / 10 = 20.5, to even
    QCOMPARE(f.viewer().hStep(), qint16(10));
    QVERIFY(f.HScroll1()->isEnabled() && f.VScroll1()->isEnabled());

    // Scrolled as far as it goes, the viewport ends on the picture's last column and row.
    SendMouse(f.Picture1(), QEvent::MouseButtonPress, QPoint(600, 480), Qt::LeftButton, Qt::LeftButton);
    SendMouse(f.Picture1(), QEvent::MouseMove, QPoint(0, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(f.Picture1()->pos(), QPoint(622 - 900, 495 - 700));
    const QImage shot = f.Picture2()->grab().toImage();
    QCOMPARE(shot.pixelColor(621, 100), QColor(255, 0, 255));
    QCOMPARE(shot.pixelColor(620, 100), QColor(0, 255, 0));
    QCOMPARE(shot.pixelColor(300, 494), QColor(255, 0, 255));
    QVERIFY(m_messages->shown.empty());
}

void TestForm2Viewer::zoomButtons_data()
{
    QTest::addColumn<int>("ins");
    QTest::addColumn<int>("outs");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("hMax");
    QTest::addColumn<int>("vMax");
    QTest::addRow("in") << 1 << 0 << 1.25f << QSize(1125, 875) << 50 << 38;
    QTest::addRow("in twice") << 2 << 0 << 1.5f << QSize(1350, 1050) << 73 << 56;
    QTest::addRow("out") << 0 << 1 << 0.75f << QSize(675, 525) << 53 << 30;
    QTest::addRow("out twice, no range left") << 0 << 2 << 0.5f << QSize(450, 350) << 0 << 0;
    QTest::addRow("in then out") << 1 << 1 << 1.0f << QSize(900, 700) << 28 << 20;
}

void TestForm2Viewer::zoomButtons()
{
    QFETCH(int, ins);
    QFETCH(int, outs);
    QFETCH(QSize, size);
    QFETCH(int, hMax);
    QFETCH(int, vMax);
    Form2& f = open(TestPicture(900, 700));
    f.HScroll1()->setValue(5);
    f.VScroll1()->setValue(3);
    QCOMPARE(f.Picture1()->pos(), QPoint(-50, -30));
    MousePointer::Set(&f, MousePointer::Custom, std::nullopt);

    for (int i = 0; i < ins; ++i)
        f.PushButton1()->click();
    for (int i = 0; i < outs; ++i)
        f.PushButton2()->click();

    QTEST(f.viewer().zoom(), "zoom");
    QCOMPARE(f.Picture1()->geometry(), QRect(QPoint(0, 0), size));
    QCOMPARE(f.Picture1()->image().size(), size);
    // The quarters are repainted in place at the new scale.
    const QImage& image = f.Picture1()->image();
    QCOMPARE(image.pixelColor(size.width() / 4, size.height() / 4), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(size.width() * 3 / 4, size.height() * 3 / 4), QColor(255, 255, 0));
    QCOMPARE(f.HScroll1()->value(), 0);
    QCOMPARE(f.VScroll1()->value(), 0);
    QCOMPARE(f.HScroll1()->isEnabled(), hMax > 0);
    QCOMPARE(f.VScroll1()->isEnabled(), vMax > 0);
    if (hMax > 0)
        QCOMPARE(f.HScroll1()->maximum(), hMax);
    if (vMax > 0)
        QCOMPARE(f.VScroll1()->maximum(), vMax);
    QCOMPARE(f.mousePointer(), MousePointer::Default);
    QVERIFY(m_messages->shown.empty());
}

void TestForm2Viewer::zoomLimits()
{
    Form2& f = open(TestPicture(300, 200));
    for (int i = 0; i < 13; ++i)
        f.PushButton1()->click();
    QCOMPARE(f.viewer().zoom(), 4.0f);
    QCOMPARE(f.Picture1()->size(), QSize(1200, 800));
    for (int i = 0; i < 16; ++i)
        f.PushButton2()->click();
    QCOMPARE(f.viewer().zoom(), 0.25f);
    QCOMPARE(f.Picture1()->size(), QSize(75, 50));
    QVERIFY(m_messages->shown.empty());
}

void TestForm2Viewer::scrollBarsMovePicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::addColumn<QPoint>("position");
    QTest::addRow("steps of 10") << QSize(900, 700) << 7 << 3 << QPoint(-70, -30);
    QTest::addRow("steps of 1") << QSize(700, 550) << 40 << 55 << QPoint(-40, -55);
    QTest::addRow("back to 0") << QSize(900, 700) << 0 << 0 << QPoint(0, 0);
}

void TestForm2Viewer::scrollBarsMovePicture()
{
    QFETCH(QSize, picture);
    QFETCH(int, h);
    QFETCH(int, v);
    Form2& f = open(TestPicture(picture.width(), picture.height()));
    f.HScroll1()->setValue(9);
    f.VScroll1()->setValue(2);
    f.HScroll1()->setValue(h);
    f.VScroll1()->setValue(v);
    QTEST(f.Picture1()->pos(), "position");
}

void TestForm2Viewer::dragSettlesOnScrollPosition_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPoint>("dropped");
    QTest::addColumn<QPoint>("settled");
    QTest::addColumn<int>("hValue");
    // 962 x 800: H range 34 and V range 30 (30.5 to even), both in steps of 10.
    QTest::addRow("worked example") << QPoint(-203, 0) << QPoint(-203, 0) << QPoint(-200, 0) << 20;
    QTest::addRow("towards bottom right") << QPoint(150, 90) << QPoint(0, 0) << QPoint(0, 0) << 0;
    QTest::addRow("towards top left") << QPoint(-900, -900) << QPoint(-340, -305) << QPoint(-340, -300) << 34;
}

void TestForm2Viewer::dragSettlesOnScrollPosition()
{
    QFETCH(QPoint, move);
    QFETCH(QPoint, dropped);
    QFETCH(QPoint, settled);
    Form2& f = open(TestPicture(962, 800));
    QCOMPARE(f.HScroll1()->maximum(), 34);
    QCOMPARE(f.VScroll1()->maximum(), 30);
    const QPoint press(300, 300);
    SendMouse(f.Picture1(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    SendMouse(f.Picture1(), QEvent::MouseMove, press + move, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(f.Picture1()->pos(), dropped);
    QCOMPARE(f.HScroll1()->value(), 0); // the bars wait for the release
    SendMouse(f.Picture1(), QEvent::MouseButtonRelease, press + move, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.Picture1()->pos(), settled);
    QTEST(f.HScroll1()->value(), "hValue");
    QVERIFY(m_messages->shown.empty());
}

void TestForm2Viewer::releaseWithoutRangeMovesNothing()
{
    // As wide and as high as the viewport: a release has no range to divide by.
    Form2& f = open(TestPicture(622, 495));
    QVERIFY(!f.HScroll1()->isEnabled());
    SendMouse(f.Picture1(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    SendMouse(f.Picture1(), QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.Picture1()->pos(), QPoint(0, 0));
    QCOMPARE(f.HScroll1()->value(), 0);

    // Narrower than the viewport: the drag takes it to the far side, the release keeps it.
    Form2& g = open(TestPicture(300, 200));
    SendMouse(g.Picture1(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    SendMouse(g.Picture1(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(g.Picture1()->pos(), QPoint(322, 295));
    SendMouse(g.Picture1(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(g.Picture1()->pos(), QPoint(322, 295));
    QVERIFY(m_messages->shown.empty());
}

void TestForm2Viewer::pointerFeedback()
{
    Form2& f = open(TestPicture(300, 200));
    for (PushButton* b : { f.PushButton1(), f.PushButton2(), f.PushButton6(), f.PushButton8() }) {
        MousePointer::Set(&f, MousePointer::Default, std::nullopt);
        SendMouse(b, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.mousePointer(), MousePointer::Custom);
    }
    SendMouse(f.Frame1(), QEvent::MouseMove, QPoint(4, 4), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Default);
    SendMouse(f.PushButton1(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    SendMouse(&f, QEvent::MouseMove, QPoint(652, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(f.mousePointer(), MousePointer::Default);

    MousePointer::Set(&f, MousePointer::Busy, std::nullopt);
    SendMouse(f.PushButton6(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    SendMouse(&f, QEvent::MouseMove, QPoint(652, 300), Qt::NoButton, Qt::NoButton);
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
    QFile text(m_dir.filePath(QStringLiteral("text.bmp")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    const QString path = m_dir.filePath(file);

    // A first picture, then a failed one: nothing of the first may stay on show.
    open(TestPicture(900, 700));
    m_form->hide();
    try {
        m_form->LoadPicture1(path);
        QFAIL("LoadPicture1 did not fail");
    } catch (const StepError& e) {
        QCOMPARE(e.description(), description + path);
    }
    m_form->show();
    Form2& f = *m_form;
    QVERIFY(f.isPrepared());
    QCOMPARE(f.Picture1()->pos(), QPoint(0, 0));
    auto allWhite = [&] {
        const QImage shot = f.Picture2()->grab().toImage();
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                if (shot.pixelColor(x, y) != QColor(Qt::white))
                    return false;
        return true;
    };
    QVERIFY(allWhite());
    const QSize before = f.Picture1()->size();
    f.PushButton1()->click();
    f.PushButton2()->click();
    f.PushButton2()->click();
    QVERIFY(f.Picture1()->size().width() < before.width());
    QVERIFY(allWhite());
    QVERIFY(m_messages->shown.empty());
}

void TestForm2Viewer::nextPicturePreparedAfresh()
{
    Form2& f = open(TestPicture(900, 700));
    f.PushButton1()->click();
    f.HScroll1()->setValue(12);
    f.hide(); // "< Back"

    const QImage second = TestPicture(700, 550);
    f.LoadPicture1(SavePicture(m_dir.path(), QStringLiteral("second.png"), second));
    f.show();
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QCOMPARE(f.viewer().origWidth(), 700);
    QCOMPARE(f.Picture1()->geometry(), QRect(0, 0, 700, 550));
    QCOMPARE(f.Picture1()->image(), second);
    QCOMPARE(f.HScroll1()->maximum(), 78);
    QCOMPARE(f.viewer().hStep(), qint16(1));
    QCOMPARE(f.HScroll1()->value(), 0);
    f.PushButton2()->click();
    QCOMPARE(f.Picture1()->size(), QSize(525, 412));
}

void TestForm2Viewer::pictureBeyondLimits()
{
    // 4100 wide: never repainted at 1.0, every zoom in refused, zoom out allowed.
    Form2& f = open(TestPicture(4100, 60));
    QVERIFY(f.Picture1()->hasPicture());
    QCOMPARE(f.Picture1()->size(), QSize(4102, 62)); // the assigned picture and its frame
    QCOMPARE(f.HScroll1()->maximum(), 348);
    f.PushButton1()->click();
    QCOMPARE(f.viewer().zoom(), 1.0f);
    QVERIFY(f.Picture1()->hasPicture());
    f.PushButton2()->click();
    QCOMPARE(f.viewer().zoom(), 0.75f);
    QCOMPARE(f.Picture1()->size(), QSize(3075, 45));
    QVERIFY(m_messages->shown.empty());
}

QTEST_MAIN(TestForm2Viewer)
#include "TestForm2Viewer.moc"
