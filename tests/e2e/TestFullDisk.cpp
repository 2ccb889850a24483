#include "app/MainWindow.h"
#include "office/OfficeBackend.h"
#include "NoticeSession.h"
#include "preview/PictureBox.h"
#include "preview/PreviewWindow.h"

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
};

QTEST_MAIN(TestFullDisk)
#include "TestFullDisk.moc"
