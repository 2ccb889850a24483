/*
 * Tests the startup steps run before the main window: opening the home page on a random draw,
 * loading and applying a skin found in the program folder, and centring a form on the primary
 * screen. Random and Desktop take replaceable hooks for the random source and the URL opener, so
 * tests can fix the draw and capture opened links. RecordingSkin wraps SkinFramework and logs each
 * call, which lets a test check both which calls happen and their exact order. Tests share the
 * skin folder and these hooks, and cleanup resets them after each test.
 */
#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "widgets/WindowProcedures.h"
#include "widgets/SkinFramework.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QUrl>

namespace {

// Records the skin calls in the order they happen.
class RecordingSkin : public SkinFramework
{
public:
    // Each overridden call appends one entry, so a test can compare the whole sequence with a
    // single QStringList.
    QStringList calls;
    bool LoadSkin(const QString& path, const QString& ini) override
    {
        calls << QStringLiteral("LoadSkin(%1,%2)").arg(QFileInfo(path).fileName(), ini);
        return SkinFramework::LoadSkin(path, ini);
    }
    // Returns 4 so the test can see what is written back: with 4 read, the expected "set 1=5"
    // shows the code sets the 1 bit on top of what it read.
    int ApplyOptions() const override
    {
        // The method is const but still has to log, hence the const_cast.
        const_cast<RecordingSkin*>(this)->calls << QStringLiteral("get 1");
        return 4;
    }
    void setApplyOptions(int flags) override { calls << QStringLiteral("set 1=%1").arg(flags); }
    void setApplyFrameSkin(bool on) override { calls << QStringLiteral("set 5=%1").arg(on); }
    void setApplyMetrics(bool on) override { calls << QStringLiteral("set 10=%1").arg(on); }
    void ApplyWindow(QWidget* w) override
    {
        calls << QStringLiteral("apply");
        SkinFramework::ApplyWindow(w);
    }
};

// An invalid QColor for widgets that do not fill their background, so comparing it with the button
// colour fails unless the widget was recoloured.
QColor background(QWidget* w)
{
    return w->autoFillBackground() ? w->palette().color(QPalette::Window) : QColor();
}

} // namespace

class TestStartupProcedures : public QObject
{
    Q_OBJECT

    QString skinFolder() const { return ProgramFolder() + QStringLiteral("/x"); }

private slots:
    // Removing the folder stops a skin written by one test from showing up in the next, and null
    // hooks restore the default random source and URL opener.
    void cleanup()
    {
        QDir(skinFolder()).removeRecursively();
        Random::setSource(nullptr);
        Desktop::setUrlOpener(nullptr);
    }

    // Labels give n as the draw scaled to 1..100. Rows sit at both edges of the 0.06 to 0.07 band,
    // the only band where the page opens.
    void homePageOpensOnlyOnSeven_data()
    {
        QTest::addColumn<double>("draw");
        QTest::addColumn<bool>("opens");
        QTest::addRow("n = 1") << 0.0 << false;
        QTest::addRow("n = 6") << 0.0599 << false;
        QTest::addRow("n = 7 low") << 0.06 << true;
        QTest::addRow("n = 7 high") << 0.0699 << true;
        QTest::addRow("n = 8") << 0.07 << false;
        QTest::addRow("n = 100") << 0.9999 << false;
    }
    void homePageOpensOnlyOnSeven()
    {
        QFETCH(double, draw);
        QFETCH(bool, opens);
        Random::setSource([draw] { return draw; });
        QList<QUrl> opened;
        // Captures URLs instead of launching them, so the test can count them and check the host.
        Desktop::setUrlOpener([&](const QUrl& u) { opened << u; });
        Desktop::MaybeOpenHomePage();
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(opened[0].host(), QStringLiteral("brindlemark.example.com"));
    }

    void skinAbsentCallsNothing()
    {
        QWidget window;
        auto* label = new QLabel(QStringLiteral("L"), &window);
        RecordingSkin skin;
        Desktop::ApplySkinIfPresent(&window, skin);
        QVERIFY(skin.calls.isEmpty());
        QVERIFY(!label->autoFillBackground());
        QVERIFY(window.styleSheet().isEmpty());
    }

    void skinPresentRecoloursThenLoadsInOrder()
    {
        QVERIFY(QDir().mkpath(skinFolder()));
        QFile f(skinFolder() + QStringLiteral("/o.cjs"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("QWidget { color: #123456; }");
        f.close();

        QWidget window;
        auto* label = new QLabel(QStringLiteral("L"), &window);
        auto* frame = new QGroupBox(QStringLiteral("F"), &window);
        auto* check = new QCheckBox(QStringLiteral("C"), &window);
        auto* edit = new QLineEdit(&window);
        RecordingSkin skin;
        Desktop::ApplySkinIfPresent(&window, skin);

        QCOMPARE(skin.calls,
                 QStringList({ QStringLiteral("LoadSkin(o.cjs,)"), QStringLiteral("get 1"), QStringLiteral("set 1=5"),
                               QStringLiteral("set 5=1"), QStringLiteral("set 10=1"), QStringLiteral("apply") }));
        const QColor face = QApplication::palette().color(QPalette::Button);
        for (QWidget* w : std::initializer_list<QWidget*> { &window, label, frame, check })
            QCOMPARE(background(w), face);
        QVERIFY(!edit->autoFillBackground());
        QCOMPARE(window.styleSheet(), QStringLiteral("QWidget { color: #123456; }"));
    }

    void skinFolderWithoutAFileIsAbsent()
    {
        // A directory named o.cjs must not count as a skin, so no skin call is made.
        QVERIFY(QDir().mkpath(skinFolder() + QStringLiteral("/o.cjs")));
        QWidget window;
        RecordingSkin skin;
        Desktop::ApplySkinIfPresent(&window, skin);
        QVERIFY(skin.calls.isEmpty());
    }

    void centreFormUsesTheWholeScreen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget small;
        small.resize(200, 100);
        Desktop::CenterForm(&small);
        // Example: on a 1920 by 1080 screen at the origin, a 200 by 100 form goes to (860, 490).
        QCOMPARE(small.pos(), QPoint(screen.x() + (screen.width() - 200) / 2, screen.y() + (screen.height() - 100) / 2));

        QWidget huge;
        huge.resize(screen.width() + 400, screen.height() + 200);
        Desktop::CenterForm(&huge);
        // A form 400 by 200 larger than the screen gets offsets of -200 and -100, so its position
        // is not clamped to the screen.
        QCOMPARE(huge.pos(), QPoint(screen.x() - 200, screen.y() - 100));
    }
};

QTEST_MAIN(TestStartupProcedures)
#include "TestStartupProcedures.moc"
