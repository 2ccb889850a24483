/*
 * Tests the settings store functions SaveSetting, GetSetting and FlushSettings, and the file
 * helpers in FileOps. Each settings test uses a TemporaryConfigHome, so the store is an INI file
 * at storePath under a fresh folder. The tests read and write that file directly with QSettings,
 * to check that the code under test keeps the file's format. SetSettingsNotice collects the
 * messages the store gives the user. Those cases check that a store that is unwritable, corrupt or
 * not a regular file still serves reads. They also check that changes are kept for the run, that
 * the user is told only once, and that the file's bytes stay as they were.
 */
#include "core/StepError.h"
#include "core/FileOps.h"
#include "core/Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString storePath(const TemporaryConfigHome& home)
{
    // The same file the store under test uses, so the tests can set it up and inspect it from
    // outside.
    return home.path() + QStringLiteral("/Quenbry/Quenbry.ini");
}

// Nine values written as an earlier run left them.
void storeNine(const TemporaryConfigHome& home)
{
    // QSettings writes its changes to disk when destroyed, so the file holds the values when this
    // returns. The keys are Text1_0 to Text1_8, holding "value 0" to "value 8".
    QSettings s(storePath(home), QSettings::IniFormat);
    for (int i = 0; i < 9; ++i)
        s.setValue(QStringLiteral("Brindlemark/Text1_%1").arg(i), QStringLiteral("value %1").arg(i));
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, so a missing store compares equal to
    // empty expected bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes `paths` unwritable, also for root (which ignores permission bits).
bool makeReadOnly(const QStringList& paths, bool on)
{
    // Without root, clearing the owner's write bit is enough. Read and exec stay set so a locked
    // folder can still be listed and entered. The result of setPermissions is not checked, so this
    // branch returns true.
    if (geteuid() != 0) {
        for (const QString& p : paths)
            QFile::setPermissions(p, on ? QFile::ReadOwner | QFile::ExeOwner
                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    }
    // Root ignores permission bits, so the immutable attribute is set or cleared with chattr. A
    // nonzero exit, or chattr failing to start, returns false and the caller skips.
    return QProcess::execute(QStringLiteral("chattr"), QStringList { on ? QStringLiteral("+i") : QStringLiteral("-i") } + paths) == 0;
}

} // namespace

// The settings store and the file procedures that the windows share.
class TestSettingsAndFiles : public QObject
{
    Q_OBJECT

private slots:
    // Values whose line breaks, INI punctuation, quotes, control characters, leading @ and outer
    // blanks must come back unchanged.
    void settingsRoundTripKeepsLineBreaks_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addRow("plain") << QStringLiteral("John Smith");
        QTest::addRow("CR LF lines") << QStringLiteral("line one\r\nline two\r\n\r\nend");
        QTest::addRow("lone CR and LF") << QStringLiteral("a\rb\nc");
        QTest::addRow("ini syntax") << QStringLiteral("x=y; [s] \"q\" \\ , %");
        QTest::addRow("non-ASCII") << QStringLiteral("Zoë Ångström – 東京");
        QTest::addRow("empty") << QString();
        QTest::addRow("leading @") << QStringLiteral("@String(x)");
        QTest::addRow("control then hex digit") << QStringLiteral("a\x01" "b\x7f" "7\t\"q\"");
        QTest::addRow("outer blanks") << QStringLiteral("  padded  ");
    }
    void settingsRoundTripKeepsLineBreaks()
    {
        QFETCH(QString, value);
        TemporaryConfigHome home;
        // The "?" default appears only if the key is missing, so the empty row checks that an
        // empty value is stored, not dropped.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_3"), value);
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_3"), QStringLiteral("?")), value);
        // The file reads back the same way in the format it has always had.
        QVERIFY(FlushSettings());
        QSettings file(storePath(home), QSettings::IniFormat);
        // The section and key land in the file under the group that QSettings itself reads back,
        // so the format stays readable by plain QSettings.
        QCOMPARE(file.value(QStringLiteral("Brindlemark/Text1_3")).toString(), value);
    }

    void earlierStoreIsReadAndKept()
    {
        TemporaryConfigHome home;
        {
            // Scoped so this QSettings writes the file before the store under test first reads it.
            QSettings s(storePath(home), QSettings::IniFormat);
            s.setValue(QStringLiteral("Name/Name"), QStringLiteral("Ansel Virke"));
            s.setValue(QStringLiteral("Brindlemark/Text1_3"), QStringLiteral("a, b;\r\n\"c\" \x01f @x"));
        }
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_3")),
                 QStringLiteral("a, b;\r\n\"c\" \x01f @x"));
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("new"));
        QVERIFY(FlushSettings());
        QSettings s(storePath(home), QSettings::IniFormat);
        // A flush keeps keys of other sections that the store was not asked to change.
        QCOMPARE(s.value(QStringLiteral("Name/Name")).toString(), QStringLiteral("Ansel Virke"));
        QCOMPARE(s.value(QStringLiteral("Brindlemark/Text1_0")).toString(), QStringLiteral("new"));
    }

    void readOnlyStoreReadsEverythingAndTellsOnce_data()
    {
        QTest::addColumn<bool>("folderToo");
        QTest::addRow("file") << false;
        QTest::addRow("file and folder") << true;
    }
    void readOnlyStoreReadsEverythingAndTellsOnce()
    {
        QFETCH(bool, folderToo);
        TemporaryConfigHome home;
        storeNine(home);
        const QString file = storePath(home);
        // Kept to prove at the end that nothing was written to the file.
        const QByteArray before = contents(file);
        QStringList locked { file };
        // With only the file locked, the folder still takes new entries, so both cases are run.
        if (folderToo)
            locked << QFileInfo(file).absolutePath();
        if (!makeReadOnly(locked, true))
            QSKIP("cannot make a file read-only here (chattr)");
        QStringList told;
        SetSettingsNotice([&told](const QString& m) { told << m; });

        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0")), QStringLiteral("value 0"));
        // Saving the value it already holds is no change, so no notice is due yet.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("value 0")); // restore
        QVERIFY(told.isEmpty());
        // A real change to the locked store; the flush result is not checked here.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("typed"));
        FlushSettings();
        // The other eight values are still read from the file after the failed write.
        for (int i = 1; i < 9; ++i)
            QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_%1").arg(i)),
                     QStringLiteral("value %1").arg(i));
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_1"), QStringLiteral("more"));
        FlushSettings();
        // The change is kept in memory for this run and read back, though it never reaches the
        // file.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_1")), QStringLiteral("more"));

        // Unlocked before the checks, because a failing QCOMPARE returns at once and the locked
        // entries would remain.
        makeReadOnly(locked, false);
        SetSettingsNotice(nullptr);
        // Two failed flushes still gave only one notice, and it names the file in native
        // separators.
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].contains(QDir::toNativeSeparators(file)));
        QCOMPARE(contents(file), before);
    }

    void notAFileIsNeitherReadNorWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("pipe") << "fifo";
        QTest::addRow("link to a pipe") << "link to fifo";
        QTest::addRow("device") << "device";
        QTest::addRow("link to a device") << "link to device";
        QTest::addRow("folder") << "folder";
        QTest::addRow("dangling link") << "dangling";
    }
    void notAFileIsNeitherReadNorWritten()
    {
        QFETCH(QString, kind);
        TemporaryConfigHome home;
        const QString file = storePath(home);
        // The store's folder exists, so only the entry at the store path itself is unusual.
        QDir(home.path()).mkpath(QStringLiteral("Quenbry"));
        const QString other = home.path() + QStringLiteral("/other");
        // Link rows make the special entry at other and then link the store path to it; the rest
        // make it at the store path itself.
        const QByteArray target = QFile::encodeName(kind.startsWith(QLatin1String("link")) ? other : file);
        if (kind.endsWith(QLatin1String("fifo")))
            QCOMPARE(mkfifo(target.constData(), 0600), 0);
        else if (kind.endsWith(QLatin1String("device")) && mknod(target.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here");
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(file));
        // The dangling row links to other, which is never created.
        if (kind.startsWith(QLatin1String("link")) || kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(other, file));
        QStringList told;
        SetSettingsNotice([&told](const QString& m) { told << m; });

        // Nothing is read from a non-file, so the default comes back.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("?")),
                 QStringLiteral("?"));
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("typed"));
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_1"), QStringLiteral("typed"));
        // The flush fails rather than replacing the entry or writing through the link.
        QVERIFY(!FlushSettings());
        SetSettingsNotice(nullptr);

        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].contains(QDir::toNativeSeparators(file)));
        QFileInfo what(QString::fromLocal8Bit(target));
        // The entry, or the link's target, is still not a regular file.
        QVERIFY(!what.isFile());
        if (kind == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(other));
    }

    void linkToAFileIsWrittenThrough()
    {
        TemporaryConfigHome home;
        QDir(home.path()).mkpath(QStringLiteral("Quenbry"));
        const QString real = home.path() + QStringLiteral("/dotfiles.ini");
        // Creates an empty real file; the temporary QFile closes on destruction.
        QFile(real).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(real, storePath(home)));
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("through"));
        QVERIFY(FlushSettings());
        // The store path is still the link, not a regular file put in its place, and the value
        // reached the linked file.
        QVERIFY(QFileInfo(storePath(home)).isSymLink());
        QCOMPARE(QSettings(real, QSettings::IniFormat).value(QStringLiteral("Brindlemark/Text1_0")).toString(),
                 QStringLiteral("through"));
    }

    void missingKeyReadsAsDefault()
    {
        TemporaryConfigHome home;
        // Without a default argument, a missing key reads as an empty string.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0")), QString());
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), QStringLiteral("0")),
                 QStringLiteral("0"));
    }

    // A store that cannot take changes: what was there is read, a change is kept for this
    // run and read back, the file stays as it was, and the user is told once.
    void unwritableOrCorruptStoreDoesNotFail_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // the store's file
        QTest::addColumn<bool>("lockFolder");
        QTest::addColumn<QString>("kept"); // a value it holds that is still read
        QTest::addColumn<QString>("words");
        // The explicit length 44 covers the whole literal, so the bytes after the embedded NUL are
        // kept.
        QTest::addRow("corrupt file") << QByteArray("[Name]\nName=Ann\n[Brindlemark\n\xff\xfe\x00garbage\n=[[[", 44)
                                      << false << "Ann" << "not a setting";
        QTest::addRow("a line that is no setting") << QByteArray("[Name]\nName=Ann\nnot a setting\n") << false << "Ann"
                                                   << "not a setting";
        QTest::addRow("section never closed") << QByteArray("[Name]\nName=Ann\n[Brindlemark\nText1_0=a\n") << false
                                              << "Ann" << "not a setting";
        QTest::addRow("read-only folder") << QByteArray("[Name]\nName=Ann\n") << true << "Ann" << "cannot be written";
        // No file at all: Name/Name is missing, so it reads as the empty default.
        QTest::addRow("read-only folder, no file") << QByteArray() << true << "" << "cannot be written";
    }
    void unwritableOrCorruptStoreDoesNotFail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, lockFolder);
        QFETCH(QString, kept);
        QFETCH(QString, words);
        TemporaryConfigHome home;
        const QString folder = home.path() + QStringLiteral("/Quenbry");
        QVERIFY(QDir().mkpath(folder));
        const QString file = storePath(home);
        // Only rows with bytes write a file, so the last row has none.
        if (!bytes.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // Locks the folder and, where there is one, the file too.
        if (lockFolder && !makeReadOnly(QStringList { folder } + (bytes.isEmpty() ? QStringList() : QStringList { file }), true))
            QSKIP("cannot make a folder read-only here (chattr)");
        QStringList told;
        SetSettingsNotice([&told](const QString& m) { told << m; });

        QCOMPARE(GetSetting(kSettingsApp, QStringLiteral("Name"), QStringLiteral("Name")), kept);
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0"), QStringLiteral("x"));
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_1"), QStringLiteral("y"));
        // The flush reports failure, yet the two saved values are read back below.
        QVERIFY(!FlushSettings());
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_0")), QStringLiteral("x"));
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Text1_1")), QStringLiteral("y"));

        if (lockFolder)
            makeReadOnly(QStringList { folder } + (bytes.isEmpty() ? QStringList() : QStringList { file }), false);
        SetSettingsNotice(nullptr);
        QCOMPARE(told.size(), 1);
        // On failure the message itself is printed.
        QVERIFY2(told[0].contains(words) && told[0].contains(QDir::toNativeSeparators(file)), qPrintable(told[0]));
        // Comparing bytes proves a corrupt file was not rewritten or cleaned up.
        QCOMPARE(contents(file), bytes);
        // No temporary or backup file was left in the folder, and no store file was created in the
        // empty row.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            bytes.isEmpty() ? QStringList() : QStringList { QStringLiteral("Quenbry.ini") });
    }

    // What each test says of every kind of entry, and whether the name can be reserved;
    // a reserve never creates a file through a link.
    void kindsOfEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("isPlainFile");
        // A link to a file exists and is a file but not a plain file; a dangling link counts as
        // not existing.
        QTest::addRow("nothing") << "nothing" << false << false << false;
        QTest::addRow("file") << "file" << true << true << true;
        QTest::addRow("folder") << "folder" << true << false << false;
        QTest::addRow("link to a file") << "link" << true << true << false;
        QTest::addRow("dangling link") << "dangling" << false << false << false;
    }

    void kindsOfEntries()
    {
        QFETCH(QString, kind);
        QFETCH(bool, exists);
        QFETCH(bool, isFile);
        QFETCH(bool, isPlainFile);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        const QString path = dir.filePath(QStringLiteral("wbrenn12345678.doc"));
        if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
            QFile f(kind == QLatin1String("file") ? path : target);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        if (kind == QLatin1String("link") || kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(target, path));

        QCOMPARE(FileOps::Exists(path), exists);
        QCOMPARE(FileOps::IsFile(path), isFile);
        QCOMPARE(FileOps::IsPlainFile(path), isPlainFile);
        // Reserve succeeds only where nothing is there; through a dangling link it fails and must
        // not create the target.
        QCOMPARE(FileOps::Reserve(path), kind == QLatin1String("nothing"));
        QCOMPARE(QFileInfo::exists(target), kind == QLatin1String("link"));
        // An empty path neither exists nor is a file.
        QVERIFY(!FileOps::Exists(QString()) && !FileOps::IsFile(QString()));
        // The folder row is not deleted here.
        if (kind != QLatin1String("folder")) {
            FileOps::Delete(path); // the name itself, never a link's target
            QVERIFY(!QFileInfo(path).isSymLink() && !QFileInfo::exists(path));
            QCOMPARE(QFileInfo::exists(target), kind == QLatin1String("link"));
        }
        // Reserving in a missing folder and deleting a missing name both throw StepError.
        QVERIFY_THROWS_EXCEPTION(StepError, FileOps::Reserve(dir.filePath(QStringLiteral("no/such"))));
        QVERIFY_THROWS_EXCEPTION(StepError, FileOps::Delete(dir.filePath(QStringLiteral("missing"))));
    }

    void writeBytesReplacesTheWholeFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("template.dot"));
        // A longer write first, so a shorter one that did not truncate would leave trailing 'a's.
        FileOps::WriteFile(QByteArray(100, 'a'), file);
        FileOps::WriteFile(QByteArrayLiteral("short"), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArrayLiteral("short"));
    }

    // A new file gets 0666 less the umask, not a temporary file's 0600; a file replaced keeps
    // its mode, so a shared 0664 file stays shared.
    void replacedFilesKeepTheirMode_data()
    {
        // With no file yet the mode is 0666 less the umask, so umask 022 gives 0644 and 077 gives
        // 0600.
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("after");
        QTest::addRow("new, umask 022") << -1 << 022 << 0644;
        QTest::addRow("new, umask 002") << -1 << 002 << 0664;
        QTest::addRow("new, umask 077") << -1 << 077 << 0600;
        QTest::addRow("shared 0664 replaced") << 0664 << 022 << 0664;
        QTest::addRow("private 0600 replaced") << 0600 << 002 << 0600;
        QTest::addRow("0640 replaced") << 0640 << 077 << 0640;
    }
    void replacedFilesKeepTheirMode()
    {
        QFETCH(int, before);
        QFETCH(int, umask);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notice.doc"));
        const QByteArray native = QFile::encodeName(path);
        if (before >= 0) {
            FileOps::WriteFile("old", path);
            QCOMPARE(::chmod(native.constData(), mode_t(before)), 0);
        }
        // umask is process-wide and returns the old mask, which is put back right after so later
        // tests are not affected.
        const mode_t saved = ::umask(mode_t(umask));
        FileOps::ReplaceFile("new", path);
        ::umask(saved);
        struct stat st {};
        QCOMPARE(::stat(native.constData(), &st), 0);
        // 07777 keeps the permission and special bits and drops the file-type bits.
        QCOMPARE(int(st.st_mode & 07777), after);
        QCOMPARE(contents(path), QByteArrayLiteral("new"));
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
        // Writing to a link throws, and the linked file still holds "keep".
        QVERIFY_THROWS_EXCEPTION(StepError, FileOps::WriteFile("evil", link));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArrayLiteral("keep"));
        QVERIFY_THROWS_EXCEPTION(StepError, FileOps::WriteFile("x", dir.filePath(QStringLiteral("no/such"))));
    }
};

QTEST_GUILESS_MAIN(TestSettingsAndFiles)
#include "TestSettingsAndFiles.moc"
