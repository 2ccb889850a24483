#include "Viewer.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<qint16>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestViewer : public QObject
{
    Q_OBJECT
private slots:
    void nearest_data();
    void nearest();
    void scrollFor_data();
    void scrollFor();
    void workedExample();
    void zoomSteps_data();
    void zoomSteps();
    void limitFallsBackToOne();
    void factorMultipliesUnzoomedSize();
    void drag_data();
    void drag();
    void releasePercent_data();
    void releasePercent();
    void valueForPercent_data();
    void valueForPercent();
};

void TestViewer::nearest_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::addRow("2.5 to even") << 2.5 << 2.0;
    QTest::addRow("3.5 to even") << 3.5 << 4.0;
    QTest::addRow("0.5 to even") << 0.5 << 0.0;
    QTest::addRow("-2.5 to even") << -2.5 << -2.0;
    QTest::addRow("-3.5 to even") << -3.5 << -4.0;
    QTest::addRow("20.4 down") << 20.4 << 20.0;
    QTest::addRow("59.705 up") << 59.705 << 60.0;
    QTest::addRow("-0.6 away") << -0.6 << -1.0;
}

void TestViewer::nearest()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(Viewer::nearest(value), expected);
}

void TestViewer::scrollFor_data()
{
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("viewport");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addRow("smaller than viewport") << 156 << 622 << false << 0 << 0;
    QTest::addRow("as wide as viewport") << 622 << 622 << false << 0 << 0;
    QTest::addRow("overflow 1 px") << 623 << 622 << true << 1 << 1;
    QTest::addRow("overflow 100 px") << 722 << 622 << true << 100 << 1;
    QTest::addRow("overflow 101 px") << 723 << 622 << true << 10 << 10;
    QTest::addRow("overflow 105 px") << 727 << 622 << true << 10 << 10;
    QTest::addRow("overflow 115 px") << 737 << 622 << true << 12 << 10;
    QTest::addRow("overflow 340 px") << 962 << 622 << true << 34 << 10;
    QTest::addRow("range held at 16 bits") << 400000 << 622 << true << 32767 << 10;
}

void TestViewer::scrollFor()
{
    QFETCH(int, picture);
    QFETCH(int, viewport);
    const Viewer::Scroll s = Viewer::scrollFor(picture, viewport);
    QTEST(s.enabled, "enabled");
    QTEST(int(s.max), "max");
    QTEST(int(s.step), "step");
}

void TestViewer::workedExample()
{
    const Viewer::Scroll s = Viewer::scrollFor(962, 622);
    QCOMPARE(s.max, qint16(34));
    QCOMPARE(s.step, qint16(10));
    Viewer v;
    v.press(300, 40);
    const float left = v.dragLeft(0, 97, 622, 962);
    QCOMPARE(left, -203.0f);
    const auto percent = Viewer::releasePercent(int(left), 962, 622);
    QCOMPARE(percent, std::optional<qint16>(60));
    const auto value = Viewer::valueForPercent(*percent, s.max);
    QCOMPARE(value, std::optional<int>(20));
    QCOMPARE(Viewer::offsetFor(s.step, *value), -200);
}

void TestViewer::zoomSteps_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<float>("last");
    QTest::addRow("twelve in from 1.0") << 0 << 12 << 4.0f;
    QTest::addRow("three out from 1.0") << 1 << 3 << 0.25f;
    QTest::addRow("any other direction is out") << 7 << 3 << 0.25f;
}

void TestViewer::zoomSteps()
{
    QFETCH(int, direction);
    QFETCH(int, accepted);
    QFETCH(float, last);
    Viewer v;
    v.prepare(818, 1058); // an 816 x 1056 page and its frame
    QCOMPARE(v.origWidth(), 816);
    QCOMPARE(v.origHeight(), 1056);
    for (int i = 0; i < accepted; ++i) {
        QVERIFY2(v.setZoom(v.zoomCandidate(direction)), qPrintable(QString::number(i)));
        QVERIFY(v.applyZoom());
        QCOMPARE(v.curWidth(), qint32(std::floor(double(v.zoom()) * 816)));
    }
    QCOMPARE(v.zoom(), last);
    const qint32 width = v.curWidth();
    QVERIFY(!v.setZoom(v.zoomCandidate(direction)));
    QCOMPARE(v.zoom(), last);
    QCOMPARE(v.curWidth(), width);
}

void TestViewer::limitFallsBackToOne()
{
    Viewer v;
    v.prepare(1002, 1302);
    for (int i = 0; i < 11; ++i) {
        QVERIFY(v.setZoom(v.zoomCandidate(0)));
        QVERIFY(v.applyZoom());
    }
    QCOMPARE(v.zoom(), 3.75f);
    QCOMPARE(v.curWidth(), 3750);
    QCOMPARE(v.curHeight(), 4875);

    QVERIFY(v.setZoom(v.zoomCandidate(0)));
    QVERIFY(!v.applyZoom()); // 4000 wide
    QCOMPARE(v.zoom(), 1.0f);
    QCOMPARE(v.curWidth(), 1000);
    QCOMPARE(v.curHeight(), 1300);

    QVERIFY(v.setZoom(v.zoomCandidate(0)));
    QVERIFY(v.applyZoom());
    QCOMPARE(v.curWidth(), 1250);
    QCOMPARE(v.curHeight(), 1625);

    Viewer tall;
    tall.prepare(502, 2252); // 4.0 x 2250 reaches 9000
    QVERIFY(tall.setZoom(4.0f));
    QVERIFY(!tall.applyZoom());
    QCOMPARE(tall.zoom(), 1.0f);
}

void TestViewer::factorMultipliesUnzoomedSize()
{
    Viewer v;
    v.prepare(1003, 1003);
    QVERIFY(v.setZoom(1.25f));
    QVERIFY(v.applyZoom());
    QCOMPARE(v.curWidth(), 1251);
}

void TestViewer::drag_data()
{
    QTest::addColumn<float>("position");
    QTest::addColumn<float>("pressedAt");
    QTest::addColumn<float>("mouse");
    QTest::addColumn<int>("picture");
    QTest::addColumn<float>("expected");
    QTest::addRow("inside the range") << -50.0f << 100.0f << 120.0f << 962 << -30.0f;
    QTest::addRow("towards bottom right stops at 0") << -50.0f << 100.0f << 400.0f << 962 << 0.0f;
    QTest::addRow("towards top left stops at far edge") << -50.0f << 500.0f << 0.0f << 962 << -340.0f;
    QTest::addRow("exactly at far edge") << -300.0f << 140.0f << 100.0f << 962 << -340.0f;
    QTest::addRow("small picture jumps right") << 0.0f << 10.0f << 5.0f << 156 << 466.0f;
    QTest::addRow("small picture at 0 jumps right") << 0.0f << 10.0f << 10.0f << 156 << 466.0f;
    QTest::addRow("small picture dragged right stays at 0") << 0.0f << 10.0f << 20.0f << 156 << 0.0f;
}

void TestViewer::drag()
{
    QFETCH(float, position);
    QFETCH(float, pressedAt);
    QFETCH(float, mouse);
    QFETCH(int, picture);
    Viewer v;
    v.press(pressedAt, pressedAt);
    QTEST(v.dragLeft(position, mouse, 622, picture), "expected");
    QTEST(v.dragTop(position, mouse, 622, picture), "expected");
}

void TestViewer::releasePercent_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("picture");
    QTest::addColumn<std::optional<qint16>>("expected");
    QTest::addRow("worked example") << -203 << 962 << std::optional<qint16>(60);
    QTest::addRow("at the start") << 0 << 962 << std::optional<qint16>(0);
    QTest::addRow("at the end") << -340 << 962 << std::optional<qint16>(100);
    QTest::addRow("beyond the end") << -400 << 962 << std::optional<qint16>(118);
    QTest::addRow("narrower picture") << 466 << 156 << std::optional<qint16>(-100);
    QTest::addRow("equal widths, at 0") << 0 << 622 << std::optional<qint16>();
    QTest::addRow("equal widths, moved") << -5 << 622 << std::optional<qint16>();
}

void TestViewer::releasePercent()
{
    QFETCH(int, position);
    QFETCH(int, picture);
    QTEST(Viewer::releasePercent(position, picture, 622), "expected");
}

void TestViewer::valueForPercent_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("max");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::addRow("60 of 34") << 60 << 34 << std::optional<int>(20);
    QTest::addRow("0") << 0 << 34 << std::optional<int>(0);
    QTest::addRow("100") << 100 << 34 << std::optional<int>(34);
    QTest::addRow("half goes to even, down") << 50 << 5 << std::optional<int>(2);
    QTest::addRow("half goes to even, up") << 30 << 5 << std::optional<int>(2);
    QTest::addRow("above 100 ignored") << 101 << 34 << std::optional<int>();
    QTest::addRow("118 ignored") << 118 << 34 << std::optional<int>();
    QTest::addRow("below 0 ignored") << -1 << 34 << std::optional<int>();
}

void TestViewer::valueForPercent()
{
    QFETCH(int, percent);
    QFETCH(int, max);
    QTEST(Viewer::valueForPercent(qint16(percent), max), "expected");
}

QTEST_APPLESS_MAIN(TestViewer)
#include "TestViewer.moc"
