#include "app/MainWindow.h"
#include "office/OfficeBackend.h"
#include "NoticeSession.h"
#include "preview/PictureBox.h"
#include "preview/PreviewWindow.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

// A temporary folder on a nearly full disk: a small tmpfs mounted in a mount namespace of
// this test's own, which the offices it starts share.
class TestFullDisk : public QObject
{
    Q_OBJECT

    QTemporaryDir m_mountPoint;
    bool m_mounted = false;

    qint64 freeBytes() const
    {
        struct statvfs fs {};
        return ::statvfs(QFile::encodeName(m_mountPoint.path()).constData(), &fs) == 0
            ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
            : -1;
    }

    QStringList diskFiles() const
    {
        return QDir(m_mountPoint.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // An older notice at `name` on the small disk, then the disk full but for `room` bytes.
    QString olderFileOnAFullDisk(const QString& name, qint64 room)
    {
        const QString target = m_mountPoint.filePath(name);
        for (const QString& name : diskFiles())
            QFile::remove(m_mountPoint.filePath(name));
        QFile older(target);
        if (!older.open(QIODevice::WriteOnly) || older.write("older notice") != 12)
            return {};
        older.close();
        fillLeaving(room);
        return target;
    }

    // Leaves `bytes` free on the small disk.
    void fillLeaving(qint64 bytes)
    {
        QFile filler(m_mountPoint.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray page(4096, 'x');
        while (freeBytes() > bytes)
            QVERIFY(filler.write(page) == page.size() && filler.flush());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_mountPoint.isValid());
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("A mount namespace is needed for a small disk (run as root)");
            QSKIP("No mount namespace for this user: a small disk needs root");
        }
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs", 0, "size=512k")
            == 0);
        m_mounted = true;
        OfficeBackend::RegisterOfficeBackend();
    }

    void cleanupTestCase()
    {
        OfficeBackend::ShutdownOfficeBackend();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
    }

    // The office writes part of the notice and answers success: the save is reported at
    // its line with the system's reason, and no notice is offered for saving.
    void fullDiskAtTheSave()
    {
        NoticeSession s(m_mountPoint.path());
        MainWindow& form = s.start();
        s.fillSample();
        // Room for the template copy (25,088 bytes) and a part of the notice.
        fillLeaving(28672 + 12288);
        QVERIFY(!s.click());

        const QStringList reports = s.boxes.reports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral("at line 180")), qPrintable(reports[0]));
        QVERIFY2(QRegularExpression(QStringLiteral("^Cannot save .*/wbrenn[1-9]{8}\\.doc: No space left on device\n"))
                     .match(reports[0])
                     .hasMatch(),
            qPrintable(reports[0]));
        QVERIFY(form.isVisible());
        QCOMPARE(s.tempFiles(), QStringList { "filler" });
    }

    // The picture and then a save as PDF that the disk does not take: each reported with
    // the name the user knows and the system's reason; nothing is left beside them.
    void fullDiskAtThePictureAndASaveAsPdf()
    {
        QFile::remove(m_mountPoint.filePath(QStringLiteral("filler")));
        NoticeSession s(m_mountPoint.path());
        s.start();
        s.fillSample();
        // The notice fits on the small disk; its picture (about 2.6 MB) does not.
        QVERIFY(s.click());
        QCOMPARE(s.boxes.reports().size(), 1);
        QVERIFY2(s.boxes.reports()[0].startsWith(QStringLiteral("Cannot write %1: No space left on device")
                                                     .arg(m_mountPoint.filePath(QStringLiteral("temp.bmp")))),
            qPrintable(s.boxes.reports()[0]));
        QVERIFY(s.preview()->page()->picture().isNull());
        s.boxes.clear();

        const QStringList before = s.tempFiles();
        fillLeaving(4096);
        const QString pdf = s.save(m_mountPoint.filePath(QStringLiteral("notice.pdf")));
        const QStringList reports = s.boxes.reports();
        QVERIFY2(reports.size() == 1, qPrintable(reports.join(QStringLiteral("\n----\n"))));
        QVERIFY2(reports[0].startsWith(QStringLiteral("Cannot save %1: No space left on device").arg(pdf)),
            qPrintable(reports[0]));
        QVERIFY(!s.boxes.prompts().contains(QStringLiteral("Done.")));
        QStringList expected = before + QStringList { "filler" };
        expected.sort();
        QCOMPARE(s.tempFiles(), expected);
        s.back();
    }

    void eachFormat_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<qint64>("room");
        for (const char* suffix : { "doc", "docx", "odt", "pdf", "rtf" }) {
            // No room at all, and room for a part of the file.
            QTest::addRow("%s, no room", suffix) << QString::fromLatin1(suffix) << qint64(0);
            QTest::addRow("%s, 8 kB", suffix) << QString::fromLatin1(suffix) << qint64(8192);
        }
    }

    // The window's save in each format on a full disk: one report with the system's
    // reason, the older file as it was, nothing partial beside it, no "Done.".
    void fullDiskAtTheWindowsSaveInEachFormat_data() { eachFormat_data(); }
    void fullDiskAtTheWindowsSaveInEachFormat()
    {
        QFETCH(QString, suffix);
        QFETCH(qint64, room);
        NoticeSession s;
        s.start();
        s.fillSample();
        QVERIFY(s.click());
        const QString target = olderFileOnAFullDisk(QStringLiteral("notice.") + suffix, room);
        QVERIFY(!target.isEmpty());
        s.save(target);
        const QStringList reports = s.boxes.reports();
        QVERIFY2(reports.size() == 1, qPrintable(reports.join(QStringLiteral("\n----\n"))));
        QVERIFY2(QRegularExpression(QStringLiteral("^Cannot (save|write) %1: No space left on device")
                                        .arg(QRegularExpression::escape(target)))
                     .match(reports[0])
                     .hasMatch(),
            qPrintable(reports[0]));
        QVERIFY(!s.boxes.prompts().contains(QStringLiteral("Done.")));
        QCOMPARE(contents(target), QByteArray("older notice"));
        QCOMPARE(diskFiles().join(" "), (QStringList { "filler", QStringLiteral("notice.") + suffix }).join(" "));
        s.back();
    }

    // The command line's notice, and the export of the template, in each format on a full
    // disk with --force: exit 1, one line with the system's reason, the older file kept.
    void fullDiskAtTheCommandLineInEachFormat_data() { eachFormat_data(); }
    void fullDiskAtTheCommandLineInEachFormat()
    {
        QFETCH(QString, suffix);
        QFETCH(qint64, room);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "temp" })
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("TMPDIR"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path());
        for (const QStringList& command : { QStringList { "fill", "--set", "EmployeeName=Ann Lee", "--output" },
                 QStringList { "export-template" } }) {
            const QString target = olderFileOnAFullDisk(QStringLiteral("notice.") + suffix, room);
            QVERIFY(!target.isEmpty());
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(BRINDLEMARK_EXE), command + QStringList { target, "--force" });
            QVERIFY(p.waitForFinished(120000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(p.exitCode() == 1, qPrintable(err));
            QVERIFY2(QRegularExpression(QStringLiteral("^brindlemark: %1: cannot (save|write): No space left on device\n$")
                                            .arg(QRegularExpression::escape(target)))
                         .match(err)
                         .hasMatch(),
                qPrintable(err));
            QCOMPARE(contents(target), QByteArray("older notice"));
            QCOMPARE(diskFiles().join(" "), (QStringList { "filler", QStringLiteral("notice.") + suffix }).join(" "));
        }
    }

    // A full temporary folder is named as such, not as the notice's folder.
    void fullTemporaryFolderAtTheCommandLine()
    {
        for (const QString& name : diskFiles())
            QFile::remove(m_mountPoint.filePath(name));
        fillLeaving(16384);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "temp" })
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("TMPDIR"), m_mountPoint.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path());
        const QString target = home.filePath(QStringLiteral("notice.doc"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BRINDLEMARK_EXE), { "fill", "--output", target, "--no-register" });
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
            QStringLiteral(
                "brindlemark: %1: cannot make the notice: the temporary folder %2 is full (No space left on "
                "device)\n")
                .arg(target, m_mountPoint.path()));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(diskFiles(), QStringList { "filler" });
    }
};

QTEST_MAIN(TestFullDisk)
#include "TestFullDisk.moc"
