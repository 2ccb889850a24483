/*
 * Checks the fixed layout of the preview form Form2, before and after it is first shown: window
 * size and flags, fonts, where each named control sits and in which container, captions and
 * scroll-bar ranges, background colours, and the Tab order. Each test builds its own form on a
 * stack-owned parent widget, so the only state shared between tests is the temporary folder. That
 * folder holds the pictures that tabOrder and largePictureIsClipped save and then load.
 */
#include "Form2.h"
#include "PictureBox.h"
#include "PreviewFixtures.h"
#include "PushButton.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

class TestForm2Layout : public QObject
{
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void buttons();
    void colours();
    void tabOrder_data();
    void tabOrder();
    void largePictureIsClipped();

private:
    // Holds the pictures saved for LoadPicture1; QTemporaryDir removes it and its contents when
    // the test object is destroyed, after all tests have run.
    QTemporaryDir m_dir;
};

void TestForm2Layout::window()
{
    QWidget form1;
    Form2 form(&form1);
    QCOMPARE(form.windowTitle(), QStringLiteral("Preview"));
    QCOMPARE(form.size(), QSize(656, 626));
    // Equal minimum and maximum sizes mean the window cannot be resized; with the maximize hint
    // also off, it stays 656 by 626.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QCOMPARE(form.font().pointSize(), 9);
    QVERIFY(form.font().bold());
    QCOMPARE(form.Frame1()->title(), QStringLiteral("Zoom:"));
    QCOMPARE(form.Frame1()->font(), form.font());
    QVERIFY(form.mWordFile.isEmpty());
    // Preparation happens on the first show and not in the constructor, so isPrepared changes only
    // across show().
    QVERIFY(!form.isPrepared());

    form.show();
    QVERIFY(form.isPrepared());
    QVERIFY(form.Zoom_Ori()->isHidden());
    // Zoom_Ori lies at x 688, past the form's 656-pixel width, so even when shown it would fall
    // outside the client area.
    QVERIFY(!form.rect().intersects(form.Zoom_Ori()->geometry())); // beyond the client area
}

void TestForm2Layout::controls_data()
{
    // An empty container means the control is a direct child of the form; controls() maps the form
    // itself to an empty name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addRow("Zoom_Ori") << "Zoom_Ori"
                              << "" << QRect(688, 32, 49, 25);
    QTest::addRow("Frame1") << "Frame1"
                            << "" << QRect(8, 524, 640, 57);
    QTest::addRow("PushButton1") << "PushButton1"
                                 << "Frame1" << QRect(16, 20, 296, 27);
    QTest::addRow("PushButton2") << "PushButton2"
                                 << "Frame1" << QRect(320, 20, 304, 27);
    QTest::addRow("Picture2") << "Picture2"
                              << "" << QRect(8, 8, 622, 495);
    // Picture1 sits at the origin of the Picture2 viewport; 156 by 229 is its size before any
    // picture is loaded.
    QTest::addRow("Picture1") << "Picture1"
                              << "Picture2" << QRect(0, 0, 156, 229);
    QTest::addRow("VScroll1") << "VScroll1"
                              << "" << QRect(630, 8, 17, 495);
    QTest::addRow("HScroll1") << "HScroll1"
                              << "" << QRect(8, 503, 622, 17);
    QTest::addRow("PushButton6") << "PushButton6"
                                 << "" << QRect(328, 590, 320, 27);
    QTest::addRow("PushButton8") << "PushButton8"
                                 << "" << QRect(8, 590, 312, 27);
}

void TestForm2Layout::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QWidget form1;
    Form2 form(&form1);
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    QFETCH(QRect, geometry);
    QCOMPARE(w->geometry(), geometry);
    QWidget* parent = w->parentWidget();
    // The parent of a direct child is the form, whose own object name is not compared, hence the
    // special case.
    QCOMPARE(parent == &form ? QString() : parent->objectName(), container);
}

void TestForm2Layout::buttons()
{
    QWidget form1;
    Form2 form(&form1);
    const std::pair<PushButton*, const char*> expected[] = {
        { form.PushButton1(), "Zoom In" },
        { form.PushButton2(), "Zoom Out" },
        { form.PushButton6(), "Save Results To Word File" },
        { form.PushButton8(), "< Back" },
    };
    for (const auto& [button, caption] : expected) {
        QCOMPARE(button->text(), QString::fromLatin1(caption));
        QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
        QCOMPARE(button->font().family(), QStringLiteral("Arial"));
        QCOMPARE(button->font().pointSizeF(), 11.25);
        QVERIFY(button->font().bold());
    }
    // Before any picture is loaded, both bars span 0 to 32767 with steps of 1; the viewer tests
    // expect picture-dependent maxima after loading.
    for (QScrollBar* bar : { form.HScroll1(), form.VScroll1() }) {
        QVERIFY(!bar->accessibleName().isEmpty());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 32767);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 1);
        QCOMPARE(bar->value(), 0);
    }
    QCOMPARE(form.HScroll1()->orientation(), Qt::Horizontal);
    QCOMPARE(form.VScroll1()->orientation(), Qt::Vertical);
}

void TestForm2Layout::colours()
{
    QWidget form1;
    Form2 form(&form1);
    // The form and its frame take the application's button colour, so the test compares against
    // the current palette rather than a fixed colour.
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    QCOMPARE(form.palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.Frame1()->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.Picture2()->backColor(), QColor(Qt::white));
    QCOMPARE(form.Zoom_Ori()->backColor(), QColor(Qt::white));
    // Before the first show, Picture1 still has the palette's base colour; show() turns it white,
    // as the next check expects.
    QCOMPARE(form.Picture1()->backColor(), QApplication::palette().color(QPalette::Active, QPalette::Base));
    form.show();
    QCOMPARE(form.Picture1()->backColor(), QColor(Qt::white));
}

void TestForm2Layout::tabOrder_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QStringList>("order");
    const QStringList rest
        = { "Picture2", "Picture1", "PushButton1", "PushButton2", "PushButton6", "PushButton8" };
    // With a 900 by 700 picture both bars have range and take focus; a 300 by 200 picture fits the
    // 622 by 495 viewport, so the bars are disabled and Tab skips them.
    QTest::addRow("both bars on") << QSize(900, 700) << QStringList { "HScroll1", "VScroll1" } + rest;
    QTest::addRow("disabled bars skipped") << QSize(300, 200) << rest;
}

void TestForm2Layout::tabOrder()
{
    QFETCH(QSize, picture);
    QFETCH(QStringList, order);
    QWidget form1;
    Form2 form(&form1);
    // The picture's size decides whether the bars are enabled, and so whether they appear in the
    // Tab order.
    form.LoadPicture1(
        SavePicture(m_dir.path(), QStringLiteral("tab.png"), TestPicture(picture.width(), picture.height())));
    form.show();
    form.activateWindow();
    // Key clicks only move focus inside an active window, so the test waits for activation first.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.findChild<QWidget*>(order.first())->setFocus(Qt::TabFocusReason);
    QStringList seen;
    // The loop runs order.size() + 1 times, so the last Tab must wrap back to the first control,
    // which the expected list appends.
    for (int i = 0; i <= order.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        seen << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(seen, order + QStringList { order.first() });
}

void TestForm2Layout::largePictureIsClipped()
{
    QWidget form1;
    Form2 form(&form1);
    form.LoadPicture1(SavePicture(m_dir.path(), QStringLiteral("large.png"), TestPicture(1200, 1000)));
    form.show();
    // Whatever the picture's size, the viewport holds it: nothing reaches the scroll bars,
    // the frame or the buttons.
    QCOMPARE(form.Picture1()->parentWidget(), form.Picture2());
    // Picture1 keeps the full 1200 by 1000 size; only its parent viewport limits what is drawn.
    QCOMPARE(form.Picture1()->size(), QSize(1200, 1000));
    const QImage shot = form.grab().toImage();
    // The bar's centre lies right of the viewport at mid height, where an unclipped picture would
    // show its top half, green at that point.
    const QColor barArea = shot.pixelColor(form.VScroll1()->geometry().center());
    QVERIFY(barArea != QColor(255, 0, 0) && barArea != QColor(0, 255, 0));
    // Two pixels into the frame and 30 down is form point (10, 554), which an unclipped picture
    // would cover with its bottom half, blue there.
    const QColor frameArea = shot.pixelColor(form.Frame1()->geometry().topLeft() + QPoint(2, 30));
    QVERIFY(frameArea != QColor(0, 0, 255) && frameArea != QColor(255, 255, 0));
}

QTEST_MAIN(TestForm2Layout)
#include "TestForm2Layout.moc"
