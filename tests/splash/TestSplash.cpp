/*
 * Drives Splash::SplashShow from start to end with a fake monotonic clock and a temporary program
 * folder. The tests check when the splash returns at once, how long it stays up, what a tick on
 * its check box stores in ShowAgain, and its size, layout and look. FakeClock replaces Clock's
 * monotonic source, so every reading moves time on by a fixed step and runs a hook that can
 * inspect the window during the pause. The reading count shows whether a pause happened at all.
 * FakeProgramFolder builds the Splash folder that the splash reads, and store() seeds settings in
 * the temporary config home before each Splash is built.
 */
#include "core/Clock.h"
#include "widgets/DesignUnits.h"
#include "core/Settings.h"
#include "splash/Splash.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <functional>

namespace {

const QString kDeveloper = QStringLiteral("Ansel Virke");

// A monotonic clock that moves on by `step` at every reading.
class FakeClock
{
public:
    // The reading function is installed on construction, so the fake serves the first reading of
    // any Splash built while this object lives. `this` is captured, so the object must outlive
    // every reading.
    explicit FakeClock(double step)
        : m_step(step)
    {
        Clock::setMonotonic([this] {
            // The hook runs before `reads` is incremented, so inside it `reads` counts only the
            // earlier readings.
            if (onRead)
                onRead();
            ++reads;
            last = m_now;
            if (reads == 1)
                first = m_now;
            // Each reading returns the time before the step: with a step of 0.25 the readings are
            // 86399.5, 86399.75, 86400.0 and so on.
            m_now += m_step;
            return last;
        });
    }
    // Clearing the function makes later code read the real clock again.
    ~FakeClock() { Clock::setMonotonic(nullptr); }
    // This is the time between the first and the latest reading, and 0 when fewer than two
    // readings were taken.
    double elapsed() const { return last - first; }

    std::function<void()> onRead;
    // Zero after SplashShow means it returned without starting a pause.
    int reads = 0;
    double first = 0;
    double last = 0;

private:
    // At a step of 0.25 the third reading is 86400.0, so every pause measured here runs across
    // that value.
    double m_now = 86399.5; // just before midnight, for a clock that counted from it
    double m_step;
};

// A program folder with a "Splash" folder. Entries: "name.png" a picture (red, "WxH" picks
// the size: "a.png=200x133"), "name=garbage" a file of text, "name/" a folder.
class FakeProgramFolder
{
public:
    // Entries are created inside the Splash folder, so when `withSplashFolder` is false the list
    // must be empty; otherwise saving fails with qFatal.
    explicit FakeProgramFolder(const QStringList& entries, bool withSplashFolder = true)
    {
        if (withSplashFolder)
            QDir(m_dir.path()).mkpath(QStringLiteral("Splash"));
        for (const QString& entry : entries) {
            // The name is the text before the first '=' and the value is everything after it; a
            // name ending in '/' becomes a folder whatever follows.
            const QString path = splash() + entry.section(QLatin1Char('='), 0, 0);
            const QString value = entry.section(QLatin1Char('='), 1);
            if (entry.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(path);
            } else if (value == QLatin1String("garbage")) {
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly))
                    qFatal("cannot write %s", qPrintable(path));
                f.write("not a picture\n");
            } else {
                // A picture without a size is 64 x 48; "a.png=200x133" splits at 'x' into a width
                // of 200 and a height of 133.
                QSize size(64, 48);
                if (!value.isEmpty())
                    size = QSize(value.section(QLatin1Char('x'), 0, 0).toInt(),
                        value.section(QLatin1Char('x'), 1).toInt());
                QImage img(size, QImage::Format_RGB32);
                // Names starting with 'A' are blue and the rest are red, so a test can tell by
                // colour which picture was shown.
                img.fill(entry.startsWith(QLatin1Char('A')) ? Qt::blue : Qt::red);
                if (!img.save(path, "PNG"))
                    qFatal("cannot write %s", qPrintable(path));
            }
        }
    }
    QString path() const { return m_dir.path(); }
    QString splash() const { return m_dir.path() + QStringLiteral("/Splash/"); }

private:
    QTemporaryDir m_dir;
};

// Settings given as "Section/Key=Value".
void store(const QStringList& settings)
{
    // Only the first '=' splits, so a value may hold '=' and "Brindlemark/ShowAgain=" stores an
    // empty string. The section is the text before the first '/' and the key the text after it.
    for (const QString& s : settings) {
        const QString name = s.section(QLatin1Char('='), 0, 0);
        SaveSetting(kSettingsApp, name.section(QLatin1Char('/'), 0, 0), name.section(QLatin1Char('/'), 1),
            s.section(QLatin1Char('='), 1));
    }
}

QString showAgain()
{
    return GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), QStringLiteral("<none>"));
}

// Clicks the box's indicator once the splash is up and waiting.
void queueClick(Splash& splash, bool* visibleWhenClicked)
{
    // A zero-delay timer fires at the first turn of an event loop, which here is the loop
    // SplashShow runs while it waits. With `splash` as the context object, the call is dropped if
    // the splash is destroyed first.
    QTimer::singleShot(0, &splash, [&splash, visibleWhenClicked] {
        *visibleWhenClicked = splash.isVisible();
        // The click lands at x = 8, halfway down the box, so it hits the indicator rather than the
        // text.
        QTest::mouseClick(splash.Check1(), Qt::LeftButton, {}, QPoint(8, splash.Check1()->height() / 2));
    });
}

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    // Each row must make SplashShow return without showing anything. The rows are: no folder; only
    // a folder or a hidden file; an unreadable picture; an unreadable first file by name, even
    // with a good picture after it; a nonzero ShowAgain in integer, decimal or negative form; and
    // the developer's name in Name2.
    void returnsAtOnceWhenThereIsNothingToShow_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("settings");
        const QStringList picture { QStringLiteral("p.png") };
        QTest::addRow("no Splash folder") << QStringList() << QStringList { QStringLiteral("none") };
        QTest::addRow("empty folder") << QStringList() << QStringList();
        QTest::addRow("only a folder") << QStringList { QStringLiteral("a.png/") } << QStringList();
        QTest::addRow("only a hidden file") << QStringList { QStringLiteral(".p.png") } << QStringList();
        QTest::addRow("unreadable picture")
            << QStringList { QStringLiteral("p.png=garbage") } << QStringList();
        QTest::addRow("first file unreadable")
            << QStringList { QStringLiteral("a.txt=garbage"), QStringLiteral("b.png") } << QStringList();
        QTest::addRow("ShowAgain 1") << picture << QStringList { QStringLiteral("Brindlemark/ShowAgain=1") };
        QTest::addRow("ShowAgain 1.0")
            << picture << QStringList { QStringLiteral("Brindlemark/ShowAgain=1.0") };
        QTest::addRow("ShowAgain -1")
            << picture << QStringList { QStringLiteral("Brindlemark/ShowAgain=-1") };
        QTest::addRow("developer, Name2")
            << picture << QStringList { QStringLiteral("Name/Name2=Ansel Virke") };
    }

    void returnsAtOnceWhenThereIsNothingToShow()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, settings);
        TemporaryConfigHome home;
        // The "none" row stands for the missing Splash folder and stores no settings.
        const bool noFolder = settings == QStringList { QStringLiteral("none") };
        if (!noFolder)
            store(settings);
        FakeClock clock(0.25);
        bool everVisible = false;
        FakeProgramFolder folder(entries, !noFolder);
        Splash splash;
        splash.setProgramFolder(folder.path());
        // The hook is set after the Splash is built, so any reading taken while the window is up
        // would record it.
        clock.onRead = [&] { everVisible = everVisible || splash.isVisible(); };

        splash.SplashShow();
        // No reading at all proves that no pause began, not only that the window stayed hidden.
        QCOMPARE(clock.reads, 0);
        QVERIFY(!everVisible);
        QVERIFY(!splash.isVisible());
        // The picture label is empty and the title unset, so the early return comes before the
        // window is set up.
        QVERIFY(splash.Image1()->pixmap().isNull());
        QVERIFY(splash.windowTitle().isEmpty());
    }

    // These rows still show for four seconds: ShowAgain of 0, 00, a non-number or empty, and a
    // Name2 that differs from the developer's name only in case. The developer's name under
    // Name/Name shortens the pause to 0.4.
    void showsThePictureForTheWholePause_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<double>("pause");
        QTest::addRow("first start") << QStringList() << 4.0;
        QTest::addRow("ShowAgain 0") << QStringList { QStringLiteral("Brindlemark/ShowAgain=0") } << 4.0;
        QTest::addRow("ShowAgain 00") << QStringList { QStringLiteral("Brindlemark/ShowAgain=00") } << 4.0;
        QTest::addRow("ShowAgain not a number")
            << QStringList { QStringLiteral("Brindlemark/ShowAgain=abc") } << 4.0;
        QTest::addRow("ShowAgain empty") << QStringList { QStringLiteral("Brindlemark/ShowAgain=") } << 4.0;
        QTest::addRow("Name2 in other case")
            << QStringList { QStringLiteral("Name/Name2=ansel virke") } << 4.0;
        QTest::addRow("developer, Name: short pause")
            << QStringList { QStringLiteral("Name/Name=Ansel Virke") } << 0.4;
    }

    void showsThePictureForTheWholePause()
    {
        QFETCH(QStringList, settings);
        QFETCH(double, pause);
        TemporaryConfigHome home;
        store(settings);
        const QString before = showAgain();
        FakeProgramFolder folder({ QStringLiteral("p.png") });
        FakeClock clock(0.25);
        int visibleReads = 0;
        Splash splash;
        splash.setProgramFolder(folder.path());
        // Counts the readings taken while the window is visible.
        clock.onRead = [&] { visibleReads += splash.isVisible() ? 1 : 0; };

        splash.SplashShow();
        QVERIFY(!splash.isVisible());
        // Every reading during SplashShow happened with the window up, so the pause neither starts
        // before the window shows nor goes on after it hides.
        QCOMPARE(visibleReads, clock.reads);
        // At a step of 0.25 the elapsed time is a multiple of 0.25, so the last reading must fall
        // within one step after the pause; for a pause of 0.4 only 0.5 qualifies.
        QVERIFY2(clock.elapsed() >= pause && clock.elapsed() < pause + 0.25,
            qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(splash.windowTitle(), QStringLiteral("Brindlemark"));
        QVERIFY(!splash.Check1()->isChecked());
        QCOMPARE(showAgain(), before); // only a click writes
    }

    // One tick stores "1" and the next start returns at once; a tick followed by an untick stores
    // "0" and the next start pauses again.
    void clickingDuringThePauseDecidesTheNextStart_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shownNextTime");
        QTest::addRow("tick") << 1 << "1" << false;
        QTest::addRow("tick and untick") << 2 << "0" << true;
    }

    void clickingDuringThePauseDecidesTheNextStart()
    {
        QFETCH(int, clicks);
        QFETCH(QString, stored);
        QFETCH(bool, shownNextTime);
        TemporaryConfigHome home;
        FakeProgramFolder folder({ QStringLiteral("p.png") });
        {
            FakeClock clock(0.25);
            Splash splash;
            splash.setProgramFolder(folder.path());
            // There is one slot per queued click, and no row has more than two clicks.
            bool visible[2] = { false, false };
            for (int i = 0; i < clicks; ++i)
                queueClick(splash, &visible[i]);
            splash.SplashShow();
            for (int i = 0; i < clicks; ++i)
                QVERIFY(visible[i]);
            QCOMPARE(showAgain(), stored);
        }
        FakeClock clock(0.25);
        Splash next;
        next.setProgramFolder(folder.path());
        next.SplashShow();
        // A pause on the next start shows up as clock readings.
        QCOMPARE(clock.reads > 0, shownNextTime);
    }

    // Each Space press toggles the box once, so two presses leave "0"; the accessibility toggle
    // action counts the same as a click.
    void tickByKeyOrAssistiveToolIsStored_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("stored");
        QTest::addRow("Space") << "Space" << 1 << "1";
        QTest::addRow("Space twice") << "Space" << 2 << "0";
        QTest::addRow("accessible Toggle") << "Toggle" << 1 << "1";
    }
    void tickByKeyOrAssistiveToolIsStored()
    {
        QFETCH(QString, how);
        QFETCH(int, times);
        QFETCH(QString, stored);
        TemporaryConfigHome home;
        FakeProgramFolder folder({ QStringLiteral("p.png") });
        FakeClock clock(0.25);
        Splash splash;
        splash.setProgramFolder(folder.path());
        bool focused = false;
        clock.onRead = [&] {
            // The hook acts on the third reading, when the pause is under way and the window is
            // up.
            if (clock.reads != 2)
                return;
            // The box must hold focus when the pause begins, which is why the Space press goes to
            // the focus widget.
            focused = QApplication::focusWidget() == splash.Check1();
            for (int i = 0; i < times; ++i) {
                if (how == QLatin1String("Space")) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                } else {
                    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(splash.Check1());
                    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                }
            }
        };
        splash.SplashShow();
        QVERIFY(focused);
        QCOMPARE(showAgain(), stored);
    }

    void highDensityNameKeepsThePictureSize()
    {
        TemporaryConfigHome home;
        // The "@2x" suffix must not change the picture's size: it keeps 200 x 133 logical pixels,
        // and the window is 200 x 153.
        FakeProgramFolder folder({ QStringLiteral("p@2x.png=200x133") });
        FakeClock clock(0.25);
        Splash splash;
        splash.setProgramFolder(folder.path());
        splash.SplashShow();
        QCOMPARE(splash.size(), QSize(200, 153));
        QCOMPARE(splash.Image1()->pixmap().deviceIndependentSize().toSize(), QSize(200, 133));
    }

    void windowFollowsThePicture()
    {
        // 3000 x 2000 twips: 200 x 133 pixels, the window 20 pixels (300 twips) taller.
        TemporaryConfigHome home;
        FakeProgramFolder folder({ QStringLiteral("p.png=200x133") });
        FakeClock clock(0.25);
        Splash splash;
        splash.setProgramFolder(folder.path());
        QImage shot;
        clock.onRead = [&] {
            if (shot.isNull() && splash.isVisible())
                shot = splash.grab().toImage();
        };
        splash.SplashShow();

        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        // 153 is the 133 picture rows plus 20 for the strip below. Minimum size equals maximum
        // size, so the window cannot be resized.
        QCOMPARE(splash.size(), QSize(200, 153));
        QCOMPARE(splash.minimumSize(), splash.maximumSize());
        // The picture label spans the whole window, strip included, while its pixmap stays 133
        // pixels high.
        QCOMPARE(splash.Image1()->geometry(), QRect(0, 0, 200, 153));
        QCOMPARE(splash.Image1()->pixmap().size(), QSize(200, 133));
        QCOMPARE(splash.Check1()->geometry(), QRect(8, 127, 281, 25)); // Top 1905 twips
        QCOMPARE(splash.Check1()->text(), QStringLiteral("Hide this at next startup"));
        QCOMPARE(splash.Check1()->font().family(), QStringLiteral("Arial"));
        QCOMPARE(splash.Check1()->font().pixelSize(), kFormFontPixels);
        QVERIFY(splash.Check1()->font().bold());
        QCOMPARE(splash.Line1()->geometry().left(), 0);
        QCOMPARE(splash.Line1()->width(), 1);
        // The four lines frame the window, each one pixel thick: left at x 0, top at y 0, right at
        // x 199 and bottom at y 152.
        QVERIFY(splash.Line1()->height() >= 153);
        QCOMPARE(splash.Line2()->geometry().top(), 0);
        QCOMPARE(splash.Line2()->height(), 1);
        QCOMPARE(splash.Line3()->geometry().left(), 199);
        QCOMPARE(splash.Line4()->geometry().top(), 152);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The window is centred on the primary screen using integer division; a 1920 x 1080 screen
        // gives (860, 463).
        QCOMPARE(splash.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 153) / 2));

        // As seen: the picture framed by the lines, the white strip, the box above the lines.
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), QSize(200, 153));
        // y 60 is inside the red picture, and y 135 falls in the strip between the picture's 133
        // rows and the bottom line.
        QCOMPARE(QColor(shot.pixel(100, 60)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(100, 135)), QColor(Qt::white));
        for (const QPoint p :
            { QPoint(0, 60), QPoint(100, 0), QPoint(199, 60), QPoint(100, 152), QPoint(0, 152) })
            QVERIFY2(QColor(shot.pixel(p)) == QColor(Qt::black),
                qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        // Later siblings are painted over earlier ones, so this order puts the lines over the
        // picture and the box over the lines.
        const QObjectList order = splash.children();
        QVERIFY(order.indexOf(splash.Image1()) < order.indexOf(splash.Line1()));
        QVERIFY(order.indexOf(splash.Line4()) < order.indexOf(splash.Check1()));
    }

    void showsTheFirstNormalFileByName()
    {
        TemporaryConfigHome home;
        // The hidden file and the folder sort first but are skipped, so among the pictures A.png
        // comes before b.png.
        FakeProgramFolder folder({ QStringLiteral(".0hidden.png=5x5"), QStringLiteral("0folder/"),
            QStringLiteral("b.png=30x20"), QStringLiteral("A.png=10x10") });
        FakeClock clock(0.25);
        Splash splash;
        splash.setProgramFolder(folder.path());
        splash.SplashShow();
        QCOMPARE(splash.Image1()->pixmap().size(), QSize(10, 10));
        // The window is 10 x 30: the 10 x 10 picture plus the 20-pixel strip.
        QCOMPARE(splash.size(), QSize(10, 30));
    }

    void pauseOnTheRealClockLetsTheProcessorRest()
    {
        TemporaryConfigHome home;
        // The developer's name keeps the real pause short in this test.
        store({ QStringLiteral("Name/Name=Ansel Virke") });
        FakeProgramFolder folder({ QStringLiteral("p.png") });
        Splash splash;
        splash.setProgramFolder(folder.path());
        // The pause's length is the fake clock's test; here the processor time it costs.
        const std::clock_t cpu = std::clock();
        // There is no FakeClock here, so SplashShow waits on the real monotonic clock.
        splash.SplashShow();
        const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        // std::clock counts processor time, not wall time, so a pause that looped without sleeping
        // would use close to its whole length and go far over 0.1.
        QVERIFY2(cpuSeconds < 0.1, qPrintable(QString::number(cpuSeconds)));
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets and screen queries here need.
QTEST_MAIN(TestSplash)
#include "TestSplash.moc"
