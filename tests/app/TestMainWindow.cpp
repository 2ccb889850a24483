/*
 * Tests the main window through NoticeSession and MainWindow. It covers design, control geometry,
 * tab order, field texts kept in the settings store, the sample, clear and undo behaviour, pointer
 * feedback, centring, a read-only store, accessible names, the prompt when no word processor is
 * found, one notice per click, keyboard presses of buttons, focus passing between the two windows,
 * and termination signals. init fixes today's date and cleanup clears that override, so every row
 * sees the same date.
 */
#include "core/Clock.h"
#include "widgets/DesignUnits.h"
#include "FakeWord.h"
#include "app/MainWindow.h"
#include "preview/PreviewWindow.h"
#include "widgets/MousePointer.h"
#include "widgets/PushButton.h"
#include "core/Settings.h"
#include "NoticeSession.h"
#include "app/TerminationSignals.h"
#include "widgets/TextBox.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QRect twips(int l, int t, int w, int h)
{
    // Each value is divided by 15 with integer division, so twips(1680, 750, 5895, 345) gives
    // (112, 50, 393, 23).
    return QRect(l / 15, t / 15, w / 15, h / 15);
}

const QString kNoOffice = QStringLiteral(
    "Word is not installed on this computer. You need to have it installed to use this software.");

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Each test sees one fixed date; cleanup removes the override.
    void init() { Clock::setToday([] { return QDate(2026, 3, 4); }); }
    void cleanup() { Clock::setToday(nullptr); }

    void windowDesign()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        QCOMPARE(form.windowTitle(), QStringLiteral("Brindlemark"));
        QCOMPARE(form.size(), QSize(536, 582));
        // Equal minimum and maximum sizes fix the window at one size.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(form.font().family(), QStringLiteral("Arial"));
        QVERIFY(form.font().bold());
        QCOMPARE(form.font().pixelSize(), kFormFontPixels);
        QVERIFY(!form.windowIcon().isNull());
    }

    void controlGeometry_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("tag");
        QTest::addRow("Text1(0)") << 0 << 1 << twips(1680, 750, 5895, 345) << "[EmployeeName]";
        QTest::addRow("Text1(1)") << 1 << 1 << twips(1680, 1650, 5895, 345) << "[Manager]";
        QTest::addRow("Text1(2)") << 2 << 1 << twips(1680, 2100, 5895, 345) << "[Department]";
        QTest::addRow("Text1(3)") << 3 << 2 << twips(240, 300, 7320, 1065) << "[Infraction]";
        QTest::addRow("Text1(4)") << 4 << 3 << twips(240, 300, 7320, 1065) << "[Improvement]";
        QTest::addRow("Text1(5)") << 5 << 4 << twips(240, 300, 7320, 1065) << "[Consequences]";
        QTest::addRow("Text1(6)") << 6 << 1 << twips(1680, 1200, 5895, 345) << "[JobTitle]";
        QTest::addRow("Text1(7)") << 7 << 1 << twips(1680, 300, 2055, 345) << "[CurrentDate]";
        QTest::addRow("Text1(8)") << 8 << 1 << twips(5520, 300, 2055, 345) << "[EmployeeID]";
    }
    void controlGeometry()
    {
        QFETCH(int, index);
        QFETCH(int, frame);
        QFETCH(QRect, rect);
        QFETCH(QString, tag);
        NoticeSession s;
        MainWindow& form = s.start(false);
        QWidget* w = form.field(index).widget();
        // Fields 0 to 2 and 6 to 8 sit in frame 1; fields 3, 4 and 5 each sit in a frame of their
        // own, 2, 3 and 4.
        QCOMPARE(w->parentWidget(), static_cast<QWidget*>(form.Frame(frame)));
        QCOMPARE(w->geometry(), rect);
        QCOMPARE(form.field(index).Tag, tag);
        // Only the three frame-filling fields 3 to 5 are multi-line.
        QCOMPARE(qobject_cast<QPlainTextEdit*>(w) != nullptr, index >= 3 && index <= 5);
    }

    void framesLabelsAndButtons()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        const struct
        {
            int n;
            const char* caption;
            QRect rect;
        } frames[] = { { 1, "Warning Data", twips(120, 1110, 7800, 2625) },
                       { 2, "Description of Infraction", twips(120, 3810, 7800, 1545) },
                       { 3, "Plan for Improvement", twips(120, 5430, 7800, 1545) },
                       { 4, "Consequences of Further Infractions", twips(120, 7050, 7800, 1545) } };
        for (const auto& f : frames) {
            QCOMPARE(form.Frame(f.n)->title(), QString::fromLatin1(f.caption));
            QCOMPARE(form.Frame(f.n)->geometry(), f.rect);
        }
        const struct
        {
            int index;
            const char* caption;
            QRect rect;
        } labels[] = { { 0, "Employee Name:", twips(240, 795, 1410, 225) }, { 1, "Job Title:", twips(240, 1245, 765, 225) },
                       { 2, "Manager:", twips(240, 1695, 795, 225) },        { 3, "Department:", twips(240, 2145, 1050, 225) },
                       { 12, "Date:", twips(240, 345, 435, 225) },           { 13, "Employee ID:", twips(4320, 345, 1080, 225) } };
        for (const auto& l : labels) {
            QLabel* label = form.label(l.index);
            QVERIFY(label);
            QCOMPARE(label->text(), QString::fromLatin1(l.caption));
            // Position and height are exact, while the width may grow with the caption.
            QCOMPARE(label->geometry().topLeft(), l.rect.topLeft());
            QCOMPARE(label->height(), l.rect.height());
            // No caption is clipped: at least the design width, and no wider than the caption.
            QVERIFY(label->width() >= l.rect.width());
            // The width is capped at the larger of the design width and the size hint, so a label
            // is widened only as far as its caption needs.
            QVERIFY(label->width() <= qMax(l.rect.width(), label->sizeHint().width()));
            // All six labels checked here sit in frame 1.
            QCOMPARE(label->parentWidget(), static_cast<QWidget*>(form.Frame(1)));
        }
        QCOMPARE(form.startButton()->text(), QStringLiteral("Start Creating Template"));
        QCOMPARE(form.startButton()->geometry(), twips(120, 120, 7800, 405));
        QCOMPARE(form.clearButton()->text(), QStringLiteral("Clear/Reset Data"));
        QCOMPARE(form.clearButton()->geometry(), twips(120, 630, 3840, 405));
        QCOMPARE(form.sampleButton()->text(), QStringLiteral("Load Sample/Example Data"));
        QCOMPARE(form.sampleButton()->geometry(), twips(4080, 630, 3840, 405));
        QCOMPARE(form.sampleButton()->font().pixelSize(), kButtonFontPixels);
        QVERIFY(form.sampleButton()->font().bold());
    }

    void tabOrderAndInitialFocus()
    {
        TemporaryConfigHome home;
        // Field 7 gets a stored value, so the test can check that the value comes back and is
        // selected when the window opens.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_7"), QStringLiteral("3/4/26"));
        MessageRecorder boxes;
        MainWindow form;
        form.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Field 7 has the focus first, with its whole stored text selected.
        QCOMPARE(QApplication::focusWidget(), form.field(7).widget());
        QCOMPARE(qobject_cast<QLineEdit*>(form.field(7).widget())->selectedText(), QStringLiteral("3/4/26"));

        // Twelve Tab presses pass every field and button and land on field 7 again, so the order
        // wraps round.
        const QList<QWidget*> expected = { form.field(8).widget(), form.field(0).widget(), form.field(6).widget(),
                                           form.field(1).widget(), form.field(2).widget(), form.field(3).widget(),
                                           form.field(4).widget(), form.field(5).widget(), form.startButton(),
                                           form.clearButton(),     form.sampleButton(),     form.field(7).widget() };
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void fieldsSurviveARestart()
    {
        TemporaryConfigHome home;
        const QString multi = QStringLiteral("First line\r\nSecond line\r\n\r\nLast");
        {
            // The inner scope destroys the first window, so everything it stores must be written
            // by the time the scope ends.
            MessageRecorder boxes;
            MainWindow form;
            form.start();
            // A fresh store starts with every field empty.
            for (int i = 0; i < MainWindow::FieldCount; ++i)
                QCOMPARE(form.field(i).Text(), QString());
            // The non-ASCII letters check that the store keeps the text whole.
            form.field(0).setText(QStringLiteral("Zoë Müller"));
            form.field(4).setText(multi);
            form.show();
            // The window is shown and made active before typing, so the key events reach a visible
            // field.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            form.field(2).widget()->setFocus();
            // This text is typed by keys rather than assigned, so both ways of changing a field
            // are covered.
            QTest::keyClicks(form.field(2).widget(), QStringLiteral("Sales"));
        }
        // The multi-line text is stored with its CR LF breaks as given.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_4")), multi);
        MessageRecorder boxes;
        MainWindow again;
        again.start();
        // The second window reads back the assigned and the typed texts alike.
        QCOMPARE(again.field(0).Text(), QStringLiteral("Zoë Müller"));
        QCOMPARE(again.field(4).Text(), multi);
        QCOMPARE(again.field(2).Text(), QStringLiteral("Sales"));
        // Three CR LF breaks make four blocks, counting the empty line.
        QCOMPARE(qobject_cast<QPlainTextEdit*>(again.field(4).widget())->blockCount(), 4);
    }

    void typingInAMultiLineFieldStoresCrLf()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget* w = form.field(3).widget();
        w->setFocus();
        QTest::keyClicks(w, QStringLiteral("ab"));
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClicks(w, QStringLiteral("c"));
        // The store is read right after the keys, and it holds Return as CR LF.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_3")), QStringLiteral("ab\r\nc"));
    }

    void sampleDataReplacesEverythingAndClearEmptiesEverything()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        form.field(0).setText(QStringLiteral("typed by the user"));
        form.sampleButton()->click();
        // The expected date is the fixed date in the locale's short format.
        const QString today = QLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat);
        // The list is in field-index order, so expected[i] belongs to field i: index 7 is the date
        // and index 8 the ID.
        const QStringList expected = { QStringLiteral("John Smith"),
                                       QStringLiteral("Ansel Virke"),
                                       QStringLiteral("Information Technology"),
                                       QStringLiteral("Keyboard wasn't plugged in during work hours."),
                                       QStringLiteral("Plug it in."),
                                       QStringLiteral("You're fired."),
                                       QStringLiteral("Software Engineer"),
                                       today,
                                       QStringLiteral("111") };
        // Each field and its Text1_<i> key hold the same text.
        for (int i = 0; i < MainWindow::FieldCount; ++i) {
            QCOMPARE(form.field(i).Text(), expected[i]);
            QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_%1").arg(i)), expected[i]);
        }
        // Moving the clock on and clicking again shows that the date is read at each click, not
        // once at start.
        Clock::setToday([] { return QDate(2026, 12, 25); });
        form.sampleButton()->click();
        QCOMPARE(form.field(7).Text(), QLocale().toString(QDate(2026, 12, 25), QLocale::ShortFormat));

        form.clearButton()->click();
        for (int i = 0; i < MainWindow::FieldCount; ++i) {
            QCOMPARE(form.field(i).Text(), QString());
            // With a default of "?", an empty result shows that Clear stores empty texts rather
            // than removing the keys.
            QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_%1").arg(i), QStringLiteral("?")),
                     QString());
        }
        // Neither button produced a recorded report.
        QVERIFY(s.boxes.reports().isEmpty());
    }

    void enteringAFieldSelectsItsText()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        form.sampleButton()->click();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        // By click: the press must not undo the selection.
        auto* name = qobject_cast<QLineEdit*>(form.field(0).widget());
        // The point (20, 10) lies inside the field, so the press arrives after the focus entry.
        // gotFocus raises onGotFocus again once the press is handled, which is why the selection
        // is polled with QTRY.
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(20, 10));
        QTRY_COMPARE(name->selectedText(), QStringLiteral("John Smith"));
        // The typing replaces all of the old text, which shows that the selection covered the
        // whole of it.
        QTest::keyClicks(name, QStringLiteral("Jane"));
        QCOMPARE(form.field(0).Text(), QStringLiteral("Jane"));

        // By Tab into a multi-line field holding line breaks.
        form.field(3).setText(QStringLiteral("one\r\ntwo"));
        form.field(2).widget()->setFocus();
        // Tab from field 2 reaches field 3, following the tab order tested above.
        QTest::keyClick(form.field(2).widget(), Qt::Key_Tab);
        auto* infraction = qobject_cast<QPlainTextEdit*>(form.field(3).widget());
        QCOMPARE(QApplication::focusWidget(), infraction);
        // QTextCursor::selectedText joins blocks with U+2029, the paragraph separator, so each CR
        // LF shows as one such character.
        QCOMPARE(infraction->textCursor().selectedText(), QStringLiteral("one") + QChar(0x2029) + QStringLiteral("two"));
    }

    void pointerFeedbackLeavesBusyAlone()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        emit form.clearButton()->mouseMoved();
        QCOMPARE(form.mousePointer(), MousePointer::Custom);
        // The pointer is the custom bitmap when a hand cursor file was loaded, and the pointing
        // hand otherwise.
        QCOMPARE(form.cursor().shape(), form.customPointer() ? Qt::BitmapCursor : Qt::PointingHandCursor);
        // The buttons span x 8 to 527 from y 8 (twips 120 and 7800 give 8 and 520 wide), so (530,
        // 5) lies over the window itself, right of and above them.
        QTest::mouseMove(&form, QPoint(530, 5));
        QCOMPARE(form.mousePointer(), MousePointer::Default);

        // Once Busy is set, neither a button's move nor a move over the window changes the
        // pointer.
        MousePointer::Set(&form, MousePointer::Busy, std::nullopt);
        emit form.startButton()->mouseMoved();
        QTest::mouseMove(&form, QPoint(531, 4));
        QCOMPARE(form.mousePointer(), MousePointer::Busy);
    }

    void leavingAButtonBringsBackTheArrow()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // All three buttons are checked alike.
        for (PushButton* b : { form.clearButton(), form.sampleButton(), form.startButton() }) {
            emit b->mouseMoved();
            QCOMPARE(form.mousePointer(), MousePointer::Custom);
            QEvent leave(QEvent::Leave); // onto a frame or label, which report no moves
            QApplication::sendEvent(b, &leave);
            QCOMPARE(form.mousePointer(), MousePointer::Default);
        }
        // Leaving a button does not replace Busy.
        MousePointer::Set(&form, MousePointer::Busy, std::nullopt);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(form.startButton(), &leave);
        QCOMPARE(form.mousePointer(), MousePointer::Busy);
    }

    void windowIsCentredWithItsFrame()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // QTRY waits for the platform's frame, because the window is centred again only once the
        // frame arrives.
        QTRY_VERIFY(form.frameGeometry() != form.geometry()); // the platform's frame
        const QRect frame = form.frameGeometry();
        // The top and bottom margins may differ by one pixel, the half lost to integer division in
        // centredPosition.
        QVERIFY2(qAbs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(frame.top()).arg(screen.bottom() - frame.bottom())));
        QVERIFY(qAbs((frame.left() - screen.left()) - (screen.right() - frame.right())) <= 1);
    }

    void readOnlyStoreRestoresEveryFieldAndTellsOnce()
    {
        TemporaryConfigHome home;
        const QString file = home.path() + QStringLiteral("/Quenbry/Quenbry.ini");
        {
            QSettings s(file, QSettings::IniFormat);
            for (int i = 0; i < MainWindow::FieldCount; ++i)
                s.setValue(QStringLiteral("Brindlemark/Text1_%1").arg(i), QStringLiteral("kept %1").arg(i));
        }
        // chattr +i marks the file immutable, which needs privileges the test may lack; without
        // them the test skips.
        if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), file }) != 0)
            QSKIP("chattr cannot make the store read-only here");
        MessageRecorder boxes;
        {
            MainWindow form;
            form.start();
            for (int i = 0; i < MainWindow::FieldCount; ++i)
                QCOMPARE(form.field(i).Text(), QStringLiteral("kept %1").arg(i));
            // Starting from a read-only store raises no prompt that names the file.
            QVERIFY(boxes.prompts().filter(file).isEmpty());
            QTest::keyClicks(form.field(0).widget(), QStringLiteral("ab"));
            form.field(3).setText(QStringLiteral("more"));
            // One change is typed and one assigned, then a flush makes the write happen while the
            // form is still alive.
            FlushSettings();
        }
        // This runs after the form is gone, so the file can be written and removed again
        // afterwards.
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), file });
        // Two changes and a flush give exactly one prompt that names the file.
        QCOMPARE(boxes.prompts().filter(file).size(), 1);
        // Every box shown carries the window's title.
        for (const auto& box : boxes.shown)
            QCOMPARE(box.title, QStringLiteral("Brindlemark"));
    }

    void typingIsWrittenSoonInFewWrites()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        const QString file = home.path() + QStringLiteral("/Quenbry/Quenbry.ini");
        MainWindow form;
        form.start();
        FlushSettings();
        QSet<qint64> versions;
        // Each 'b' makes the stored text longer, so the file's size identifies the version
        // written.
        auto version = [&file] { return QFileInfo(file).size(); }; // the text grows with every write
        QTest::keyClick(form.field(0).widget(), Qt::Key_A); // replaces the selection
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(form.field(0).widget(), Qt::Key_B);
            // The size is sampled after each key, with no wait in between.
            versions << version();
        }
        // Twenty keystrokes yield at most two sizes, so writes are gathered rather than made once
        // per key.
        QVERIFY2(versions.size() <= 2, qPrintable(QString::number(versions.size())));
        // Within a second the file holds the full text: the 'a' that replaced the selection,
        // followed by twenty 'b'.
        QTRY_COMPARE_WITH_TIMEOUT(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Brindlemark/Text1_0")).toString(),
                                  QStringLiteral("a") + QString(20, QLatin1Char('b')), 1000);
    }

    void accessibleNames()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        QCOMPARE(QAccessible::queryAccessibleInterface(form.field(0).widget())->text(QAccessible::Name),
                 QStringLiteral("Employee Name"));
        QCOMPARE(QAccessible::queryAccessibleInterface(form.field(3).widget())->text(QAccessible::Name),
                 QStringLiteral("Description of Infraction"));
        QCOMPARE(QAccessible::queryAccessibleInterface(form.field(8).widget())->text(QAccessible::Name),
                 QStringLiteral("Employee ID"));
        // The button's accessible name is its caption, as set in the PushButton constructor.
        QCOMPARE(QAccessible::queryAccessibleInterface(form.startButton())->text(QAccessible::Name),
                 QStringLiteral("Start Creating Template"));
    }

    void missingOfficeIsToldOnceAndTheWindowStillOpens()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        // There is exactly one prompt, the kNoOffice text, shown with style 0 and the window's
        // title.
        QCOMPARE(s.boxes.prompts(), QStringList { kNoOffice });
        QCOMPARE(s.boxes.shown[0].style, 0);
        QCOMPARE(s.boxes.shown[0].title, QStringLiteral("Brindlemark"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    // A second click that comes while a notice is being made, directly or from the queue,
    // makes no second notice.
    void oneClickOneNotice_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addRow("click during the work") << false;
        QTest::addRow("click queued during the work") << true;
    }
    void oneClickOneNotice()
    {
        QFETCH(bool, queued);
        FakeWord word;
        word.otherFilesOpenAs = FakeContent { { QStringLiteral("[EmployeeName]") }, {} };
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        PushButton* start = form.startButton();
        bool clicked = false;
        // onCall runs on every fake call by member name. Only the first Document.SaveAs, made
        // while the notice is being written, triggers the second click.
        word.onCall = [&](const QString& member) {
            if (member != QLatin1String("Document.SaveAs") || clicked)
                return;
            clicked = true;
            if (!queued) {
                // This is a re-entrant click made inside the first click's work.
                start->click();
                return;
            }
            // The press and release are posted at the button's centre, so they are delivered only
            // when events are next processed.
            const QPointF at = QRectF(start->rect()).center();
            for (auto type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
                QCoreApplication::postEvent(start,
                    new QMouseEvent(type, at, start->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
        };
        start->click();
        // This delivers the queued press and release after the first click has returned.
        QCoreApplication::processEvents();
        // One SaveAs and one .doc temporary file show that the second click made nothing.
        QCOMPARE(word.count(QStringLiteral("Document.SaveAs")), 1);
        QCOMPARE(s.tempFiles().filter(QStringLiteral(".doc")).size(), 1);
        QCOMPARE(s.boxes.reports(), QStringList());

        s.back();
        // After back, no temporary files are left.
        QCOMPARE(s.tempFiles(), QStringList());
        // The next click works again.
        QVERIFY(s.click());
        // The next click makes a second SaveAs.
        QCOMPARE(word.count(QStringLiteral("Document.SaveAs")), 2);
        s.back();
    }

    // Enter (either key) and Space press the focused button, in both windows.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<bool>("inPreview");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("key");
        const struct
        {
            const char* name;
            bool preview;
            int count;
        } windows[] = { { "main", false, 3 }, { "preview", true, 4 } };
        const struct
        {
            const char* name;
            int key;
        } keys[]
            = { { "Enter", Qt::Key_Return }, { "keypad Enter", Qt::Key_Enter }, { "Space", Qt::Key_Space } };
        // Three main-window buttons and four preview buttons, each with three keys, give 21 rows.
        for (const auto& w : windows)
            for (int b = 0; b < w.count; ++b)
                for (const auto& k : keys)
                    QTest::addRow("%s button %d, %s", w.name, b, k.name) << w.preview << b << k.key;
    }
    void keysPressTheFocusedButton()
    {
        QFETCH(bool, inPreview);
        QFETCH(int, button);
        QFETCH(int, key);
        FakeWord word;
        word.otherFilesOpenAs = FakeContent { { QStringLiteral("[EmployeeName]") }, {} };
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget* window = &form;
        QList<PushButton*> buttons = { form.startButton(), form.clearButton(), form.sampleButton() };
        if (inPreview) {
            PreviewWindow* preview = s.click();
            QVERIFY(preview);
            QVERIFY(QTest::qWaitForWindowActive(preview));
            window = preview;
            buttons = { preview->zoomInButton(), preview->zoomOutButton(), preview->saveButton(),
                preview->backButton() };
            CommonDialog::setNextFileName(QString()); // the save dialog is cancelled
        }
        PushButton* target = buttons[button];
        // TabFocusReason gives the focus as a Tab press would.
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        QSignalSpy clicked(target, &QAbstractButton::clicked);

        // The key is sent to the window, not the button, so it travels the normal route to the
        // focus widget. Keypad Enter carries KeypadModifier, which PushButton strips before
        // comparing.
        QTest::keyClick(
            window->windowHandle(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

        // There is exactly one click, so the key neither misses nor repeats.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(s.boxes.reports(), QStringList());
        // Some buttons change which window shows, so back is called only while the preview is up.
        if (s.previewShown())
            s.back();
    }

    // The window that shows takes the keyboard: the preview when it opens, the main window
    // after "< Back" (without it, a desktop that gives focus only on a click leaves the
    // keyboard nowhere).
    void theShownWindowTakesTheKeyboard()
    {
        FakeWord word;
        word.otherFilesOpenAs = FakeContent { { QStringLiteral("[EmployeeName]") }, {} };
        NoticeSession s;
        MainWindow& form = s.start();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.startButton()->setFocus(Qt::TabFocusReason);
        // Return on the focused start button opens the preview.
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
        QVERIFY(s.previewShown());
        // The preview's window takes keyboard focus, not just visibility.
        QTRY_COMPARE(QGuiApplication::focusWindow(), s.preview()->windowHandle());

        s.preview()->backButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(s.preview()->windowHandle(), Qt::Key_Return);
        QVERIFY(!s.previewShown());
        QTRY_COMPARE(QGuiApplication::focusWindow(), form.windowHandle());
        // The focus comes back to the button that opened the preview.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.startButton()));
    }

    // Ctrl+Z right after Clear or Load Sample brings back the nine texts it replaced, in
    // the fields and in the store, wherever the focus stands; one step only.
    void undoAfterClearOrSample_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<bool>("focusInField");
        QTest::addRow("Clear, focus on the button") << false << false;
        QTest::addRow("Clear, focus in a field") << false << true;
        QTest::addRow("Sample, focus on the button") << true << false;
        QTest::addRow("Sample, focus in a field") << true << true;
    }
    void undoAfterClearOrSample()
    {
        QFETCH(bool, sample);
        QFETCH(bool, focusInField);
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList typed;
        for (int i = 0; i < MainWindow::FieldCount; ++i) {
            typed << QStringLiteral("typed %1").arg(i);
            form.field(i).setText(typed.last());
        }
        // The assignment also updates typed[4], so the expected list holds the two-line text.
        form.field(4).setText(typed[4] = QStringLiteral("line one\r\nline two"));
        PushButton* button = sample ? form.sampleButton() : form.clearButton();
        button->setFocus(Qt::TabFocusReason);
        // Space presses the focused button, as tested above.
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(form.field(0).Text() != typed[0]);
        QWidget* focus = focusInField ? form.field(3).widget() : static_cast<QWidget*>(button);
        // MouseFocusReason gives the focus as a click would.
        focus->setFocus(Qt::MouseFocusReason);

        // Ctrl+Z is sent to the window, so the undo does not depend on which widget holds the
        // focus.
        QTest::keyClick(form.windowHandle(), Qt::Key_Z, Qt::ControlModifier);

        for (int i = 0; i < MainWindow::FieldCount; ++i) {
            QCOMPARE(form.field(i).Text(), typed[i]);
            // The undo restores the store as well as the fields.
            QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_%1").arg(i)), typed[i]);
        }
        // One step: a second Ctrl+Z does not go back further.
        QTest::keyClick(form.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            QCOMPARE(form.field(i).Text(), typed[i]);
        QCOMPARE(s.boxes.reports(), QStringList());
    }

    // Once the user types after Clear, Ctrl+Z is the field's own undo again.
    void typingAfterClearEndsItsUndo()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.field(0).setText(QStringLiteral("kept"));
        form.field(1).setText(QStringLiteral("Ann Lee"));
        form.clearButton()->click();
        QWidget* name = form.field(0).widget();
        name->setFocus(Qt::MouseFocusReason);
        // Typing into field 0 after Clear ends the one-step undo, so the Ctrl+Z below acts on
        // field 0 alone.
        QTest::keyClicks(name, QStringLiteral("Jo"));
        QTest::keyClick(form.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        // Field 1 stays cleared, both in the field and in the store.
        QCOMPARE(form.field(1).Text(), QString());
        // Field 0's own undo took back the typing, not the Clear.
        QVERIFY(form.field(0).Text() != QStringLiteral("kept"));
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_1")), QString());
    }

    // SIGTERM, SIGHUP and SIGINT close the program the normal way: the notice in the
    // preview is deleted and the program ends; a broken pipe is an error, not an end.
    void terminationSignalsCloseNormally_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addRow("SIGTERM") << SIGTERM;
        QTest::addRow("SIGHUP") << SIGHUP;
        QTest::addRow("SIGINT") << SIGINT;
    }
    void terminationSignalsCloseNormally()
    {
        QFETCH(int, signal);
        NoticeSession s;
        // Broken pipes are set to be ignored first, because the socket check at the end depends on
        // it.
        TerminationSignals::ignoreBrokenPipes();
        TerminationSignals termination;
        MainWindow& form = s.start(false);
        // Each received signal ends the program through endProgram.
        connect(&termination, &TerminationSignals::received, &form, &MainWindow::endProgram);
        const QString notice = s.tempFolder() + QStringLiteral("/wbrenn12345678.doc");
        // A lock file sits beside the notice and is expected to be deleted along with it.
        const QString lock = s.tempFolder() + QStringLiteral("/.~lock.wbrenn12345678.doc#");
        for (const QString& f : { notice, lock }) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        form.previewWindow()->noticeFile = notice;
        form.previewWindow()->show();
        // With the preview shown and the main window hidden, this is the state while a notice is
        // being viewed.
        form.hide();

        ::raise(signal);
        // s.ended counts program ends, and exactly one is expected.
        QTRY_COMPARE(s.ended, 1);
        // Both the notice and its lock file are gone.
        QVERIFY(!QFileInfo::exists(notice));
        QVERIFY(!QFileInfo::exists(lock));
        // The preview is hidden as part of ending.
        QVERIFY(!form.previewWindow()->isVisible());

        int fds[2];
        // With one end of the socket pair closed, writing to the other would raise SIGPIPE unless
        // it is ignored.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ::close(fds[1]);
        // The write fails with EPIPE and the test process survives, so a broken pipe is an error
        // and not an end.
        QCOMPARE(::write(fds[0], "x", 1), ssize_t(-1));
        QCOMPARE(errno, EPIPE);
        ::close(fds[0]);
    }
};

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
