// The office check at start, with the real office and without one.

#include "officecheck/IsInstalled.h"
#include "office/OfficeBackend.h"
#include "TestSupport.h"
#include "office/WordSurface.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Points UNO_PATH somewhere for the lifetime of the object.
class UnoPath
{
public:
    // Records whether UNO_PATH was set at all, so the destructor can tell an unset variable from
    // an empty one.
    explicit UnoPath(const QByteArray& value)
        : m_had(qEnvironmentVariableIsSet("UNO_PATH"))
        , m_old(qgetenv("UNO_PATH"))
    {
        qputenv("UNO_PATH", value);
    }
    // Puts back the earlier value, or unsets the variable if it was not set before.
    ~UnoPath()
    {
        if (m_had)
            qputenv("UNO_PATH", m_old);
        else
            qunsetenv("UNO_PATH");
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestIsInstalled : public QObject
{
    Q_OBJECT

private slots:
    void init() { OfficeBackend::RegisterOfficeBackend(); }
    void cleanup() { OfficeBackend::ShutdownOfficeBackend(); } // the standbys a check sets going
    void present();
    void absent_data();
    void absent();
};

void TestIsInstalled::present()
{
    // Falls back to the usual install folder when UNO_PATH is unset. On CI a missing office fails
    // the test instead of skipping it.
    if (!QFile::exists(qEnvironmentVariable("UNO_PATH", QStringLiteral("/usr/lib/libreoffice/program"))
            + QStringLiteral("/soffice.bin"))) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("No office installed");
        QSKIP("No office installed on this machine");
    }
    MessageRecorder recorder;
    // Statistics are reset so the launch count covers only this check.
    OfficeBackend::resetStats();
    IsInstalled::CheckWordInstalled();
    QVERIFY(recorder.shown.empty());
    // An office was started; after its quit it waits, cleaned, for the first notice.
    QCOMPARE(OfficeBackend::stats().uiThreadLaunches, 1);
    QVERIFY(OfficeBackend::lastCreatedProcessId() > 0);
    // Exactly one idle process is expected: the one the check just created.
    QCOMPARE(OfficeBackend::idleProcessIds(), std::vector<qint64> { OfficeBackend::lastCreatedProcessId() });
}

void TestIsInstalled::absent_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addRow("office missing") << true;
    QTest::addRow("not registered for automation") << false;
}

void TestIsInstalled::absent()
{
    QFETCH(bool, registered);
    QTemporaryDir empty;
    // UNO_PATH points to an empty folder, so no office can be found there.
    UnoPath unoPath(QFile::encodeName(empty.path()));
    // Registers a null entry for Word.Application, the case with no registration for automation.
    if (!registered)
        Word::RegisterClass(QStringLiteral("Word.Application"), nullptr);

    MessageRecorder recorder;
    IsInstalled::CheckWordInstalled();
    // Exactly one message box, and no office process left running.
    QCOMPARE(recorder.shown.size(), size_t(1));
    const MessageBox::Shown& box = recorder.shown.front();
    QCOMPARE(box.prompt,
        QStringLiteral("Word is not installed on this computer. You need to have it installed "
                       "to use this software."));
    QCOMPARE(box.style, MessageBox::OkOnly); // OK only, no icon
    QCOMPARE(box.title, QStringLiteral("Brindlemark"));
    QVERIFY(OfficeBackend::runningProcessIds().empty());
}

QTEST_MAIN(TestIsInstalled)
#include "TestIsInstalled.moc"
