/*
 * Checks Viewer's arithmetic without any widget. It covers how a picture's overflow past a 622 px
 * viewport becomes a scroll range and step, how a drag moves and clamps the page, how the offset
 * at release becomes a percentage and then a bar value, how zoom steps and the size limit behave,
 * and how a wheel turn changes a bar value. workedExample chains the calls in the order a drag
 * uses them: scrollFor, press, dragLeft, releasePercent, valueForPercent, offsetFor.
 */
#include "preview/Viewer.h"

#include <QTest>

#include <optional>

using Percent = std::optional<qint16>;
using Value = std::optional<int>;
// Registered so that QTest data columns can hold optionals. An empty optional stands for no
// percentage or no bar value.
Q_DECLARE_METATYPE(Percent)
Q_DECLARE_METATYPE(Value)

class TestViewer : public QObject
{
    Q_OBJECT
private slots:
    void scrollFor_data();
    void scrollFor();
    void workedExample();
    void zoomSteps_data();
    void zoomSteps();
    void sizeLimit();
    void drag_data();
    void drag();
    void release_data();
    void release();
    void wheel_data();
    void wheel();
};

void TestViewer::scrollFor_data()
{
    QTest::addColumn<int>("picture");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    // The overflow is the picture's extent minus 622. With none, including equal widths, the bar
    // is off with range and step 0.
    QTest::addRow("smaller than viewport") << 156 << false << 0 << 0;
    QTest::addRow("as wide as viewport") << 622 << false << 0 << 0;
    // Up to 100 px of overflow, the bar steps by 1 px and its range is the overflow itself.
    QTest::addRow("overflow 100 px") << 722 << true << 100 << 1;
    // Beyond 100 px the step is 10 px and the range is the overflow divided by 10, rounded half to
    // even: 10.1 to 10, 10.5 to 10, 11.5 to 12.
    QTest::addRow("overflow 101 px") << 723 << true << 10 << 10;
    QTest::addRow("overflow 105 px") << 727 << true << 10 << 10;
    QTest::addRow("overflow 115 px") << 737 << true << 12 << 10;
    // 399378 px of overflow gives 39937.8, which is held at 32767, the largest qint16.
    QTest::addRow("range held at 16 bits") << 400000 << true << 32767 << 10;
}

void TestViewer::scrollFor()
{
    QFETCH(int, picture);
    const Viewer::Scroll s = Viewer::scrollFor(picture, 622);
    QTEST(s.enabled, "enabled");
    QTEST(int(s.max), "max");
    QTEST(int(s.step), "step");
}

void TestViewer::workedExample()
{
    const Viewer::Scroll s = Viewer::scrollFor(962, 622);
    QCOMPARE(s.max, qint16(34));
    Viewer v;
    // Pressed at x 300, with the page at 0 and the mouse at 97, the page moves to 97 - 300 = -203.
    // That is 203 of the 340 px range, 59.7 %, rounded to 60 %. 60 % of 34 is 20.4, value 20, and
    // value 20 at 10 px a step is offset -200.
    v.press(300, 40);
    const float left = v.dragLeft(0, 97, 622, 962);
    QCOMPARE(left, -203.0f);
    const Percent percent = Viewer::releasePercent(int(left), 962, 622);
    QCOMPARE(percent, Percent(60));
    const Value value = Viewer::valueForPercent(*percent, s.max);
    QCOMPARE(value, Value(20));
    QCOMPARE(Viewer::offsetFor(s.step, *value), -200);
}

void TestViewer::zoomSteps_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<float>("last");
    // Direction 0 zooms in and 1 zooms out, in steps of 0.25. Twelve steps in from 1.0 reach 4.0
    // and three steps out reach 0.25. One more step either way is refused by setZoom, and the zoom
    // is kept.
    QTest::addRow("twelve in from 1.0") << 0 << 12 << 4.0f;
    QTest::addRow("three out from 1.0") << 1 << 3 << 0.25f;
}

void TestViewer::zoomSteps()
{
    QFETCH(int, direction);
    QFETCH(int, accepted);
    QFETCH(float, last);
    Viewer v;
    v.prepare(818, 1058); // an 816 x 1056 page in its frame
    QCOMPARE(v.origWidth(), 816);
    for (int i = 0; i < accepted; ++i) {
        QVERIFY(v.setZoom(v.zoomCandidate(direction)));
        QVERIFY(v.applyZoom());
    }
    QCOMPARE(v.zoom(), last);
    // The current width is the original 816 times the zoom, for example 3264 at 4.0.
    QCOMPARE(v.curWidth(), qint32(816 * last));
    QVERIFY(!v.setZoom(v.zoomCandidate(direction)));
    QCOMPARE(v.zoom(), last);
}

void TestViewer::sizeLimit()
{
    Viewer v;
    v.prepare(1002, 1302);
    // 1000 x 1300 at 3.75 is 3750 wide, which is accepted.
    QVERIFY(v.setZoom(3.75f) && v.applyZoom());
    QCOMPARE(v.curWidth(), 3750);
    // setZoom accepts the next step, 4.0, but applying it would make the page 4000 wide. applyZoom
    // refuses and falls back to 1.0 and width 1000, so the following step in starts from there and
    // reaches 1.25.
    QVERIFY(v.setZoom(v.zoomCandidate(0)));
    QVERIFY(!v.applyZoom()); // 4000 wide: refused, back to 1.0
    QCOMPARE(v.zoom(), 1.0f);
    QCOMPARE(v.curWidth(), 1000);
    QVERIFY(v.setZoom(v.zoomCandidate(0)) && v.applyZoom());
    QCOMPARE(QSize(v.curWidth(), v.curHeight()), QSize(1250, 1625));

    v.prepare(1003, 2252); // 1001 x 2250
    QVERIFY(v.setZoom(1.25f) && v.applyZoom());
    QCOMPARE(v.curWidth(), 1251); // floor(1251.25), from the unzoomed size
    // setZoom takes 4.0 here; the size limit only comes into play in applyZoom.
    QVERIFY(v.setZoom(4.0f));
    QVERIFY(!v.applyZoom()); // 9000 high
}

void TestViewer::drag_data()
{
    QTest::addColumn<float>("position");
    QTest::addColumn<float>("mouse");
    QTest::addColumn<int>("picture");
    QTest::addColumn<float>("expected");
    // Pressed at 100 in every row; the viewport's inner extent is 622.
    QTest::addRow("within range") << -50.0f << 120.0f << 962 << -30.0f;
    // -50 + 300 = 250 is clamped to 0.
    QTest::addRow("towards bottom right stops at 0") << -50.0f << 400.0f << 962 << 0.0f;
    // -50 - 600 = -650 is clamped to the far edge, 622 - 962 = -340.
    QTest::addRow("towards top left stops at far edge") << -50.0f << -500.0f << 962 << -340.0f;
    // A 156 px picture moved left by 5 goes straight to 622 - 156 = 466, the far side of the
    // viewport.
    QTest::addRow("smaller picture jumps to far side") << 0.0f << 95.0f << 156 << 466.0f;
    QTest::addRow("smaller picture dragged right stays at 0") << 0.0f << 120.0f << 156 << 0.0f;
}

void TestViewer::drag()
{
    QFETCH(float, position);
    QFETCH(float, mouse);
    QFETCH(int, picture);
    Viewer v;
    // Pressed at the same x and y, so dragLeft and dragTop must give the same result for every
    // row.
    v.press(100, 100);
    QTEST(v.dragLeft(position, mouse, 622, picture), "expected");
    QTEST(v.dragTop(position, mouse, 622, picture), "expected");
}

void TestViewer::release_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("picture");
    QTest::addColumn<Percent>("percent");
    QTest::addColumn<Value>("value"); // of a bar ranging to 34
    // 340 of 340 px is 100 %, the whole range 34.
    QTest::addRow("at the end") << -340 << 962 << Percent(100) << Value(34);
    // 400 of 340 px is 117.6 %, rounded to 118. Above 100 there is no bar value.
    QTest::addRow("above 100 ignored") << -400 << 962 << Percent(118) << Value();
    // A percentage of -100 is below 0, so there is no value.
    QTest::addRow("narrower picture, below 0 ignored") << 466 << 156 << Percent(-100) << Value();
    // With no overflow there is no percentage at all.
    QTest::addRow("equal widths: nothing") << -5 << 622 << Percent() << Value();
    // 85 of 340 px is 25 %, and 25 % of 34 is 8.5, rounded half to even to 8.
    QTest::addRow("8.5 goes to even") << -85 << 962 << Percent(25) << Value(8);
    // 75 % of 34 is 25.5, rounded half to even to 26.
    QTest::addRow("25.5 goes to even") << -255 << 962 << Percent(75) << Value(26);
}

void TestViewer::release()
{
    QFETCH(int, position);
    QFETCH(int, picture);
    QFETCH(Percent, percent);
    QCOMPARE(Viewer::releasePercent(position, picture, 622), percent);
    // Only a percentage that exists is turned into a value.
    if (percent)
        QTEST(Viewer::valueForPercent(*percent, 34), "value");
}

// No QApplication object is created, since these checks call Viewer alone.
QTEST_APPLESS_MAIN(TestViewer)
#include "TestViewer.moc"

void TestViewer::wheel_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("delta"); // eighths of a degree; a notch is 120, negative away
    QTest::addColumn<int>("expected");
    // One notch of 120 moves 60 px: 6 steps of 10 px down from 0, or 60 steps of 1 px.
    QTest::addRow("one notch down, steps of 10 px") << 0 << 30 << 10 << -120 << 6;
    QTest::addRow("one notch up") << 10 << 30 << 10 << 120 << 4;
    // The result is clamped to 0 through max: 28 + 6 stops at 30, and 2 - 6 stops at 0.
    QTest::addRow("held at the end") << 28 << 30 << 10 << -120 << 30;
    QTest::addRow("held at the start") << 2 << 30 << 10 << 120 << 0;
    QTest::addRow("steps of 1 px") << 0 << 100 << 1 << -120 << 60;
    // A delta of -15 is an eighth of a notch, 7.5 px. That is less than one 10 px step, yet the
    // value still moves by one.
    QTest::addRow("touchpad's small move still moves") << 5 << 30 << 10 << -15 << 6;
    // With the bar off, range and step are 0 and the value stays 0.
    QTest::addRow("bar off") << 0 << 0 << 0 << -120 << 0;
}

void TestViewer::wheel()
{
    QFETCH(int, value);
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(int, delta);
    QFETCH(int, expected);
    QCOMPARE(Viewer::wheelValue(value, max, qint16(step), delta), expected);
}
