/*
 * Checks how TempFolder chooses the folder for a run's working files. If the temp variable is set
 * and not empty, its value is used exactly as given. Otherwise it uses a private subfolder of
 * XDG_RUNTIME_DIR, or a tmp folder under the cache home when no runtime folder exists. Each test
 * gets a fresh directory from init, with run and cache paths under it, and cleanup removes it. The
 * SavedVariable members restore the three variables when the test object is destroyed. The tests
 * check that the folder ends up as a 0700 directory, that links, plain files and other users'
 * folders are refused, that a dead run's leftovers are cleared, and that two real programs can
 * share one folder.
 */
#include "core/StepError.h"
#include "docgen/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Restores an environment variable when the test ends.
class SavedVariable
{
public:
    // Records both whether the variable was set and its value, because a variable set to an empty
    // string must be restored as set, not unset.
    explicit SavedVariable(const char* name)
        : m_name(name)
        , m_set(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~SavedVariable()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

// Uses lstat so a link reports its own mode rather than its target's. Returns 0 when the path does
// not exist, which never equals a directory mode.
mode_t Mode(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

class TestTempFolder : public QObject
{
    Q_OBJECT

private:
    // Member initialisers run before any test slot, so the values seen at start-up are captured
    // before init overwrites them.
    SavedVariable m_temp { "temp" };
    SavedVariable m_runtime { "XDG_RUNTIME_DIR" };
    SavedVariable m_cache { "XDG_CACHE_HOME" };
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Only run is created. The cache folder does not exist yet, so the cache cases also check that
    // TempFolder creates the missing parents.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qunsetenv("temp");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path() + "/run"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->path() + "/cache"));
        QDir(m_dir->path()).mkdir("run");
    }

    void cleanup() { m_dir.reset(); }

    void variableIsUsedUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addRow("folder") << "/srv/notices";
        QTest::addRow("trailing slash") << "/srv/notices/";
        QTest::addRow("relative") << "notices";
    }

    // Relative paths and trailing slashes pass through unchanged, and no private subfolder is
    // created as a side effect.
    void variableIsUsedUnchanged()
    {
        QFETCH(QString, value);
        qputenv("temp", QFile::encodeName(value));
        QCOMPARE(TempFolder(), value);
        QVERIFY(!QFileInfo::exists(m_dir->path() + "/run/brindlemark"));
    }

    void privateFolder_data()
    {
        QTest::addColumn<bool>("emptyTemp");
        // The "missing" case points XDG_RUNTIME_DIR at a path that was never created, so the
        // fallback must cover both an unset variable and a dangling one.
        QTest::addColumn<QString>("runtime"); // "" unset, "missing" a folder that does not exist
        QTest::addColumn<QString>("expected");

        QTest::addRow("runtime folder") << false << "run"
                                        << "run/brindlemark";
        QTest::addRow("empty variable") << true << "run"
                                        << "run/brindlemark";
        QTest::addRow("no runtime folder") << false << ""
                                           << "cache/brindlemark/tmp";
        QTest::addRow("runtime folder missing") << false << "missing"
                                                << "cache/brindlemark/tmp";
    }

    // Compares against the exact value S_IFDIR | 0700, so a link, a file or any group or other bit
    // fails. The second call must return the same path without complaint once the folder exists.
    void privateFolder()
    {
        QFETCH(bool, emptyTemp);
        QFETCH(QString, runtime);
        QFETCH(QString, expected);
        if (emptyTemp)
            qputenv("temp", "");
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path() + '/' + runtime));

        const QString folder = TempFolder();

        QCOMPARE(folder, m_dir->path() + '/' + expected);
        QCOMPARE(Mode(folder), mode_t(S_IFDIR | 0700));
        QCOMPARE(TempFolder(), folder);
    }

    // A folder that already exists but is open to everyone is accepted and narrowed to 0700 rather
    // than refused.
    void openFolderIsMadePrivate()
    {
        const QString folder = m_dir->path() + "/run/brindlemark";
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);

        QCOMPARE(TempFolder(), folder);
        QCOMPARE(Mode(folder), mode_t(S_IFDIR | 0700));
    }

    void unsafeFolderIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("description");
        QTest::addRow("link to a folder") << "link"
                                          << "is a link or not a folder";
        QTest::addRow("plain file") << "file"
                                    << "is a link or not a folder";
        QTest::addRow("another user's folder") << "foreign"
                                               << "belongs to another user";
    }

    // Target is a 0777 folder standing in the private folder's place. The final mode check proves
    // that a refusal did not chmod through the link to it.
    void unsafeFolderIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, description);
        const QString folder = m_dir->path() + "/run/brindlemark";
        const QString target = m_dir->path() + "/shared";
        QVERIFY(QDir().mkdir(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0777) == 0);
        if (kind == "link") {
            QVERIFY(QFile::link(target, folder));
        } else if (kind == "file") {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            // Only root can chown to another user id, so this row is skipped otherwise.
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        }

        // Reaching the line after TempFolder() fails the test, since every row here must throw a
        // StepError with the given text.
        try {
            TempFolder();
            QFAIL("an unsafe folder was accepted");
        } catch (const StepError& e) {
            QVERIFY2(e.description().contains(description), qPrintable(e.description()));
        }
        QCOMPARE(Mode(target), mode_t(S_IFDIR | 0777));
    }

    // What a run killed with its notice open left in the private folder (the runtime
    // folder's, or the cache's without one) goes at the next start, unless another run
    // still holds the folder.
    void deadRunsLeftoversGo_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("otherRun");
        QTest::addRow("runtime folder") << "run"
                                        << "run/brindlemark" << false;
        QTest::addRow("runtime folder, another run alive") << "run"
                                                           << "run/brindlemark" << true;
        QTest::addRow("cache folder") << ""
                                      << "cache/brindlemark/tmp" << false;
        QTest::addRow("cache folder, another run alive") << ""
                                                         << "cache/brindlemark/tmp" << true;
    }
    // An emplaced TempFolderRun acts as a live run holding the folder. With it, all four leftovers
    // must survive. Without it, only the hidden .runs.lock that TempFolder leaves behind remains.
    void deadRunsLeftoversGo()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, folder);
        QFETCH(bool, otherRun);
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        const QString path = m_dir->path() + '/' + folder;
        QVERIFY(QDir().mkpath(path));
        std::optional<TempFolderRun> other;
        if (otherRun)
            other.emplace(path);
        const QStringList left { "wbrenn12345678.doc", ".~lock.wbrenn12345678.doc#", "template.dot",
            "temp.bmp" };
        for (const QString& name : left) {
            QFile file(path + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Dana Keyes");
        }
        QCOMPARE(TempFolder(), path);
        QStringList expected = otherRun ? left : QStringList();
        // Sorting matches the QDir::Name order of entryList, so the dot-prefixed lock file sorts
        // first.
        expected << ".runs.lock";
        expected.sort();
        QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // Two programs on one temporary folder, pressing Start together: the template copy of
    // one is not deleted under the other, and each makes its notice without a report.
    void twoProgramsMakeTheirNoticesTogether()
    {
        // The runtime folder is narrowed to 0700, while both child programs get temp pointing at
        // the shared folder.
        const QString shared = m_dir->path() + "/shared";
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(::chmod(QFile::encodeName(m_dir->path() + "/run").constData(), 0700) == 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("temp", shared);
        env.insert("XDG_CONFIG_HOME", m_dir->path() + "/config"); // no template of the user's
        // Twenty rounds of two concurrent programs make a race on the template copy likely to show
        // up. Any non-zero exit or crash fails with the round number and the program's stderr.
        for (int round = 1; round <= 20; ++round) {
            QProcess programs[2];
            for (QProcess& p : programs) {
                p.setProcessEnvironment(env);
                p.start(FILL_PROGRAM, {});
            }
            for (QProcess& p : programs) {
                QVERIFY(p.waitForFinished(30000));
                const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
                QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                    qPrintable(QStringLiteral("round %1: %2").arg(round).arg(errors)));
            }
        }
        // After all rounds the shared folder must be completely empty, hidden and system entries
        // included.
        QCOMPARE(
            QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTempFolder)
#include "TestTempFolder.moc"
