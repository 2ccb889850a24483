/*
 * Checks that SaveSetting and GetSetting give back exactly what was stored, that a missing key
 * gives the caller's default, and that a corrupt settings file or a read-only folder neither
 * throws nor stops the test. It then checks Main::FileExists and Main::WriteBytesToFile against
 * real files in temporary folders. Each settings test has its own TemporaryConfigHome, so stored
 * values do not carry over between rows.
 */
#include "Main.h"
#include "ReportingProcedure.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The settings store and the file procedures that the windows share.
class TestSettingsAndFiles : public QObject
{
    Q_OBJECT

private slots:
    // The rows mix CR LF, lone CR and LF, characters that mean something in ini syntax, non-ASCII
    // text and a null string, and each must read back unchanged.
    void settingsRoundTripKeepsLineBreaks_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addRow("plain") << QStringLiteral("John Smith");
        QTest::addRow("CR LF lines") << QStringLiteral("line one\r\nline two\r\n\r\nend");
        QTest::addRow("lone CR and LF") << QStringLiteral("a\rb\nc");
        QTest::addRow("ini syntax") << QStringLiteral("x=y; [s] \"q\" \\ , %");
        QTest::addRow("non-ASCII") << QStringLiteral("Zoë Ångström – 東京");
        QTest::addRow("empty") << QString();
    }
    void settingsRoundTripKeepsLineBreaks()
    {
        QFETCH(QString, value);
        TemporaryConfigHome home;
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_3"), value);
        // The default "?" differs from every row, so the empty row only passes when an empty value
        // was stored, not when the key was lost and the default came back.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_3"), QStringLiteral("?")), value);
    }

    void missingKeyReadsAsDefault()
    {
        TemporaryConfigHome home;
        // With no default given, a missing key reads as an empty string.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0")), QString());
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), QStringLiteral("0")),
                 QStringLiteral("0"));
    }

    void unwritableOrCorruptStoreDoesNotFail()
    {
        TemporaryConfigHome home;
        // A corrupt file: reads give the default and writes do not throw.
        QDir(home.path()).mkpath(kSettingsApp);
        QFile f(home.path() + QStringLiteral("/Quenbry/Quenbry.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file holds an unclosed section header, bytes that are not valid text and stray
        // brackets.
        f.write("[Brindlemark\n\xff\xfe\x00garbage=\n=[[[");
        f.close();
        // Only that these calls return matters; the read's result is thrown away.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("x"));
        (void)GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"));

        // A read-only folder: writes are dropped quietly.
        QFile::remove(f.fileName());
        // With owner read and execute only, the folder can be listed but no file can be created in
        // it.
        QFile::setPermissions(home.path() + QStringLiteral("/Quenbry"), QFile::ReadOwner | QFile::ExeOwner);
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("x"));
        // Write permission is given back so the temporary home can be removed when `home` goes out
        // of scope.
        QFile::setPermissions(home.path() + QStringLiteral("/Quenbry"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void fileExists()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.doc"));
        QVERIFY(!Main::FileExists(file));
        // An empty path and a path under a missing folder both count as absent.
        QVERIFY(!Main::FileExists(QString()));
        QVERIFY(!Main::FileExists(dir.filePath(QStringLiteral("missing/a.doc"))));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(Main::FileExists(file));
    }

    void writeBytesReplacesTheWholeFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("template.dot"));
        Main::WriteBytesToFile(QByteArray(100, 'a'), file);
        // The second, shorter write must truncate: if the file were only overwritten from the
        // start, 95 of the 100 'a' bytes would remain after "short".
        Main::WriteBytesToFile(QByteArrayLiteral("short"), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArrayLiteral("short"));
    }

    void writeBytesRefusesALinkAndAMissingFolder()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("victim"));
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("keep");
        t.close();
        const QString link = dir.filePath(QStringLiteral("template.dot"));
        QVERIFY(QFile::link(target, link));
        // Writing through a link to another file throws StepError, and the read that follows shows
        // the target still holds "keep".
        QVERIFY_THROWS_EXCEPTION(StepError, Main::WriteBytesToFile("evil", link));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArrayLiteral("keep"));
        // A path whose folder does not exist also throws StepError.
        QVERIFY_THROWS_EXCEPTION(StepError, Main::WriteBytesToFile("x", dir.filePath(QStringLiteral("no/such"))));
    }
};

// Only a core application object is created, since no test here opens a window.
QTEST_GUILESS_MAIN(TestSettingsAndFiles)
#include "TestSettingsAndFiles.moc"
