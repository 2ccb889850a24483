#include "app/MainWindow.h"
#include "preview/PreviewWindow.h"
#include "office/OfficeBackend.h"
#include "OfficeTest.h"
#include "widgets/PushButton.h"
#include "NoticeSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <set>

using namespace std::chrono_literals;

namespace {

// The built program with settings of its own, under Qt's offscreen platform.
void startProgram(QProcess& program, const QString& config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(BRINDLEMARK_EXE), {});
}

} // namespace

// The program and its offices: standbys, an office that dies or hangs, the program
// killed while offices run.
class TestProgramOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OfficeBackend::RegisterOfficeBackend(); }

    void cleanup()
    {
        OfficeBackend::setCallHook(nullptr);
        OfficeBackend::setCallTimeout(60s);
    }

    void cleanupTestCase()
    {
        OfficeBackend::ShutdownOfficeBackend();
        QCOMPARE(OfficeTest::survivors(OfficeTest::ourOfficeProcesses()).size(), size_t(0));
    }

    void laterNoticesReuseTheWaitingOffice()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        s.fillSample();
        form.startButton()->click(); // warms up
        s.back();
        QVERIFY(OfficeBackend::waitForStandbys(1, 60s));

        std::set<qint64> used;
        OfficeBackend::setCallHook([&](qint64 pid, const QString&) { used.insert(pid); });
        OfficeBackend::resetStats();
        form.startButton()->click();
        const auto stats = OfficeBackend::stats();
        QCOMPARE(s.boxes.reports(), QStringList());
        QCOMPARE(stats.uiThreadLaunches, 0);
        QCOMPARE(stats.standbyClaims, 2);
        QCOMPARE(stats.launches, 0);
        // The fill and the capture ran on the one waiting process, which waits again.
        QCOMPARE(used.size(), size_t(1));
        QCOMPARE(OfficeBackend::idleProcessIds(), std::vector<qint64>(used.begin(), used.end()));
        QVERIFY(form.previewWindow()->isVisible());
        s.back();
    }

    void officeKilledDuringTheFill()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        s.fillSample();
        std::vector<qint64> killed;
        int deaths = 1;
        OfficeBackend::setCallHook(OfficeTest::killOffices(QStringLiteral("Execute"), deaths, killed));
        // One death: the notice is made again on a fresh office, and nothing is reported.
        form.startButton()->click();
        QCOMPARE(killed.size(), size_t(1));
        QCOMPARE(s.boxes.reports(), QStringList());
        QVERIFY(form.previewWindow()->isVisible());
        s.back();

        // A second death in the same notice is reported once.
        killed.clear();
        deaths = 2;
        form.startButton()->click();
        OfficeBackend::setCallHook(nullptr);
        QCOMPARE(killed.size(), size_t(2));
        QCOMPARE(s.boxes.reports().size(), 1);
        QVERIFY2(s.boxes.reports()[0].contains(QStringLiteral("at line 144")), qPrintable(s.boxes.reports()[0]));
        QVERIFY(form.isVisible());
        QVERIFY(!s.previewShown());
        QCOMPARE(s.tempFiles(), QStringList());
        QCOMPARE(form.mousePointer(), 0);

        // The next click works with a fresh office.
        s.boxes.clear();
        form.startButton()->click();
        QCOMPARE(s.boxes.reports(), QStringList());
        QVERIFY(form.previewWindow()->isVisible());
        s.back();
    }

    // Killed with the notice open: its lock file goes with the notice at "< Back", and the
    // office's own temporary files go with the office. (Its replacement, started at once in
    // the background, may take the same profile and so the same temporary folder anew.)
    void officeKilledDuringTheCaptureLeavesNothing()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        s.fillSample();
        std::vector<qint64> killed;
        QStringList officeTemp;
        QStringList officeFiles;
        // Both makings of the notice lose their office while drawing it.
        OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
            if (member == QLatin1String("CopyAsPicture") && killed.size() < 2) {
                killed.push_back(pid);
                const QStringList folders = OfficeTest::tempFoldersOf(pid);
                officeTemp += folders;
                for (const QString& folder : folders)
                    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                        officeFiles << folder + u'/' + name;
                ::kill(pid_t(pid), SIGKILL);
                OfficeTest::survivors({ pid });
            }
        });
        form.startButton()->click();
        OfficeBackend::setCallHook(nullptr);

        QCOMPARE(killed.size(), size_t(2));
        QCOMPARE(s.boxes.reports().size(), 1);
        QVERIFY(form.previewWindow()->isVisible());
        s.back();
        QCOMPARE(s.tempFiles(), QStringList());
        QCOMPARE(officeTemp.size(), 2);
        QVERIFY(!officeFiles.isEmpty()); // an office makes its own folder there at its start
        auto leftOver = [&] {
            QStringList left;
            for (const QString& file : officeFiles)
                if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
                    left << file;
            return left;
        };
        QTRY_COMPARE(leftOver(), QStringList());
        // A replacement office may take a killed one's folder anew.
        auto folderTaken = [&](const QString& folder) {
            for (qint64 pid : OfficeBackend::runningProcessIds())
                if (std::find(killed.begin(), killed.end(), pid) == killed.end()
                    && OfficeTest::tempFoldersOf(pid).contains(folder))
                    return true;
            return false;
        };
        for (const QString& folder : officeTemp)
            QTRY_VERIFY(!QFileInfo::exists(folder) || folderTaken(folder));
    }

    void hungOfficeIsStoppedAtTheBound()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        s.fillSample();
        OfficeBackend::setCallTimeout(3s);
        qint64 stopped = 0;
        OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
            if (member == QLatin1String("SaveAs") && !stopped) {
                stopped = pid;
                QVERIFY(OfficeTest::stopProcess(pid));
            }
        });
        // The call's bound ends the wait: without it the click would never return.
        form.startButton()->click();
        QVERIFY(stopped);
        QCOMPARE(s.boxes.reports().size(), 1);
        QVERIFY2(s.boxes.reports()[0].contains(QStringLiteral("at line 180")), qPrintable(s.boxes.reports()[0]));
        QCOMPARE(OfficeTest::survivors({ stopped }).size(), size_t(0));
        QCOMPARE(s.tempFiles(), QStringList());
        QVERIFY(form.isVisible());
    }

    // Logging off sends SIGTERM: the program closes as through its close button and ends
    // its offices. It ignores SIGPIPE from its first instruction on.
    void terminatedProgramClosesNormally()
    {
        QTemporaryDir config;
        QProcess program;
        startProgram(program, config.path());
        QVERIFY(program.waitForStarted());
        std::vector<qint64> offices;
        QTRY_VERIFY_WITH_TIMEOUT((offices = OfficeTest::officeProcessesOf(program.processId())).size() >= 1, 60000);

        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("SigIgn:\t");
        QVERIFY(at >= 0);
        const quint64 ignored = text.mid(at + 8, 16).toULongLong(nullptr, 16);
        QVERIFY2(ignored & (quint64(1) << (SIGPIPE - 1)), "SIGPIPE must be ignored");

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(OfficeTest::survivors(offices, 10000), std::vector<qint64>());
    }

    // SIGTERM at any moment of the start, the office check and a start of an office
    // included: the program ends soon, without a crash, and leaves no office.
    void terminatedDuringItsStart()
    {
        QTemporaryDir config;
        // Before main runs, SIGTERM has its default action; from its first lines on, it is caught.
        qint64 slowest = 0;
        for (int delay : { 150, 400, 700, 1000, 1500, 2500 }) {
            QProcess program;
            startProgram(program, config.path());
            QVERIFY(program.waitForStarted());
            QTest::qWait(delay);
            const auto offices = OfficeTest::officeProcessesOf(program.processId());
            ::kill(pid_t(program.processId()), SIGTERM);
            QElapsedTimer t;
            t.start();
            QVERIFY2(program.waitForFinished(120000), qPrintable(QString::number(delay)));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(OfficeTest::survivors(offices, 5000), std::vector<qint64>());
            QCOMPARE(OfficeTest::officeProcessesOf(program.processId()), std::vector<qint64>());
            slowest = std::max(slowest, t.elapsed());
        }
        qInfo("slowest end after SIGTERM: %lld ms", slowest);
    }

    void killedProgramLeavesNoOffice()
    {
        QTemporaryDir config;
        QProcess program;
        startProgram(program, config.path());
        QVERIFY(program.waitForStarted());

        // Wait until the office check has run and the standbys are up.
        std::vector<qint64> offices;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            offices = OfficeTest::officeProcessesOf(program.processId());
            if (offices.size() >= 1)
                break;
            QTest::qWait(100);
        }
        QVERIFY2(offices.size() >= 1, "the program should keep an office waiting");
        ::kill(pid_t(program.processId()), SIGKILL);
        program.waitForFinished();
        QCOMPARE(OfficeTest::survivors(offices, 10000), std::vector<qint64>());
    }
};

QTEST_MAIN(TestProgramOffice)
#include "TestProgramOffice.moc"
