/*
 * Checks the layout of PreviewWindow through its descriptive accessors: fixed window size and
 * flags, the frame font in pixel units from DesignUnits, colours before and after the first show,
 * and scroll-bar ranges. It also checks each named control's place, container and caption, and the
 * Tab order with the scroll bars in or out of it. Every test builds its own window on a
 * stack-owned parent.
 */
#include "widgets/DesignUnits.h"
#include "preview/PreviewWindow.h"
#include "preview/PictureBox.h"
#include "PreviewFixtures.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QGroupBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

class TestPreviewLayout : public QObject
{
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void tabOrder_data();
    void tabOrder();
};

void TestPreviewLayout::window()
{
    QWidget mainWindow;
    PreviewWindow form(&mainWindow);
    QCOMPARE(form.windowTitle(), QStringLiteral("Preview"));
    // Minimum and maximum are both 656 by 626, so the window has a fixed size.
    QCOMPARE(form.minimumSize(), QSize(656, 626));
    QCOMPARE(form.maximumSize(), QSize(656, 626));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.zoomFrame()->title(), QStringLiteral("Zoom:"));
    QCOMPARE(form.zoomFrame()->font().family(), QStringLiteral("Arial"));
    // The font size is compared in pixels against the shared constant rather than in points.
    QCOMPARE(form.zoomFrame()->font().pixelSize(), kFormFontPixels);
    QVERIFY(form.zoomFrame()->font().bold());
    QVERIFY(form.noticeFile.isEmpty());

    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    QCOMPARE(form.palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.zoomFrame()->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.viewport()->backColor(), QColor(Qt::white));
    // The page keeps the palette's base colour until the first show; after show() the test expects
    // white.
    QCOMPARE(form.page()->backColor(), QApplication::palette().color(QPalette::Active, QPalette::Base));

    for (QScrollBar* bar : { form.horizontalBar(), form.verticalBar() }) {
        QVERIFY(!bar->accessibleName().isEmpty());
        QCOMPARE(bar->maximum(), 32767);
        QCOMPARE(bar->pageStep(), 1);
    }

    form.show();
    QCOMPARE(form.page()->backColor(), QColor(Qt::white));
}

void TestPreviewLayout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addRow("Frame1") << "Frame1"
                            << "" << QRect(8, 524, 640, 57) << "";
    QTest::addRow("PushButton1") << "PushButton1"
                                 << "Frame1" << QRect(16, 20, 296, 27) << "Zoom In";
    QTest::addRow("PushButton2") << "PushButton2"
                                 << "Frame1" << QRect(320, 20, 304, 27) << "Zoom Out";
    QTest::addRow("Picture2") << "Picture2"
                              << "" << QRect(8, 8, 622, 495) << "";
    QTest::addRow("Picture1") << "Picture1"
                              << "Picture2" << QRect(0, 0, 156, 229) << "";
    QTest::addRow("VScroll1") << "VScroll1"
                              << "" << QRect(630, 8, 17, 495) << "";
    QTest::addRow("HScroll1") << "HScroll1"
                              << "" << QRect(8, 503, 622, 17) << "";
    QTest::addRow("PushButton6") << "PushButton6"
                                 << "" << QRect(328, 590, 320, 27) << "Save Results To Word File";
    QTest::addRow("PushButton8") << "PushButton8"
                                 << "" << QRect(8, 590, 312, 27) << "< Back";
}

void TestPreviewLayout::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QWidget mainWindow;
    PreviewWindow form(&mainWindow);
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), geometry);
    // An empty container means a direct child of the window, whose own name is not compared.
    QCOMPARE(w->parentWidget() == &form ? QString() : w->parentWidget()->objectName(), container);
    // Only push buttons have captions to check; for other controls the caption column is empty and
    // unused.
    if (auto* button = qobject_cast<PushButton*>(w)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->accessibleName(), caption);
        QCOMPARE(button->font().pixelSize(), kButtonFontPixels);
    }
}

void TestPreviewLayout::tabOrder_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QStringList>("order");
    const QStringList rest
        = { "Picture2", "Picture1", "PushButton1", "PushButton2", "PushButton6", "PushButton8" };
    // The bars take part in the Tab order only when the 900 by 700 picture overhangs the 622 by
    // 495 viewport; at 300 by 200 they are disabled and skipped.
    QTest::addRow("both bars on") << QSize(900, 700) << QStringList { "HScroll1", "VScroll1" } + rest;
    QTest::addRow("disabled bars skipped") << QSize(300, 200) << rest;
}

void TestPreviewLayout::tabOrder()
{
    QFETCH(QSize, picture);
    QFETCH(QStringList, order);
    // The folder lives until the test ends, so the loaded file still exists while the window is
    // shown.
    QTemporaryDir dir;
    QWidget mainWindow;
    PreviewWindow form(&mainWindow);
    form.loadPicture(
        SavePicture(dir.path(), QStringLiteral("p.png"), TestPicture(picture.width(), picture.height())));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.findChild<QWidget*>(order.first())->setFocus(Qt::TabFocusReason);
    QStringList seen;
    // One step more than there are controls, so the last Tab must wrap focus back to the first.
    for (int i = 0; i <= order.size(); ++i) {
        seen << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, order + QStringList { order.first() });
}

QTEST_MAIN(TestPreviewLayout)
#include "TestPreviewLayout.moc"
