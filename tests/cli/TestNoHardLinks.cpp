#include "CliRun.h"

#include <QFile>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// The command line on an exFAT file system mounted through FUSE, as USB sticks and some
// shares are: no hard links and no no-replace rename. A mount namespace of this test's own
// holds the mount, which the program it starts shares.
class TestNoHardLinks : public QObject
{
    Q_OBJECT

    CliRunner m_cli;
    QTemporaryDir m_dir;
    QString m_loop;
    QString m_mount;
    bool m_mounted = false;

    static QString run(const QString& program, const QStringList& args, int* code)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000))
            p.kill();
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }

    static bool IsPdf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().startsWith("%PDF-");
    }

    QStringList files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("A mount namespace is needed for an exFAT mount (run as root)");
            QSKIP("No mount namespace for this user: an exFAT mount needs root");
        }
        const QString image = m_dir.filePath("stick.img");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(32 * 1024 * 1024));
        file.close();
        int code = 0;
        QString out = run("mkfs.exfat", { image }, &code);
        QVERIFY2(code == 0, qPrintable("mkfs.exfat (scripts/setup installs exfatprogs): " + out));
        m_loop = run("losetup", { "-f", "--show", image }, &code);
        QVERIFY2(code == 0, qPrintable("losetup: " + m_loop));
        m_mount = m_dir.filePath("stick");
        QVERIFY(QDir().mkpath(m_mount));
        out = run("mount.exfat-fuse", { m_loop, m_mount }, &code);
        QVERIFY2(code == 0, qPrintable("mount.exfat-fuse (scripts/setup installs exfat-fuse): " + out));
        m_mounted = true;
        // The file system is what this test is about: it refuses hard links.
        QFile probe(m_mount + "/probe");
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.close();
        QVERIFY(::link(QFile::encodeName(probe.fileName()).constData(),
                    QFile::encodeName(m_mount + "/probe2").constData())
            != 0);
        QVERIFY(probe.remove());
    }

    void cleanupTestCase()
    {
        int code = 0;
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
        if (!m_loop.isEmpty())
            run("losetup", { "-d", m_loop }, &code);
    }

    // A notice is written, never over an existing one without --force, and with it an
    // existing one is replaced: no "Operation not permitted", nothing hidden left.
    void noticesWithoutHardLinks()
    {
        const QString target = m_mount + "/notice.pdf";
        CliResult r = m_cli.run({ "fill", "--output", target, "--set", "EmployeeName=Ann Lee" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(IsPdf(target));
        QCOMPARE(files(m_mount), QStringList { "notice.pdf" });

        r = m_cli.run({ "fill", "--output", target, "--set", "EmployeeName=Bo" });
        QCOMPARE(r.code, 1);
        QCOMPARE(
            r.err, "brindlemark: " + target + ": cannot write: it already exists (--force replaces it)\n");
        QCOMPARE(files(m_mount), QStringList { "notice.pdf" });
        QCOMPARE(m_cli.run({ "fill", "--output", target, "--force" }).code, 0);

        QFile data(m_dir.filePath("rows.csv"));
        QVERIFY(data.open(QIODevice::WriteOnly) && data.write("EmployeeName\nA\nB\nC\n") > 0);
        data.close();
        r = m_cli.run(
            { "fill", "--data", data.fileName(), "--output", m_mount + "/batch", "--format", "odt" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(files(m_mount + "/batch"), QStringList({ "001-A.odt", "002-B.odt", "003-C.odt" }));
        QVERIFY(m_cli.leftovers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNoHardLinks)
#include "TestNoHardLinks.moc"
