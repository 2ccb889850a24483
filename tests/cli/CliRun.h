/*
 * Runs the built program the way a user would, each CliRunner inside its own temporary home
 * folder, which holds tmp, config, cache and data. environment() starts from the system
 * environment, removes the display variables and a few others, and points TMPDIR and the XDG
 * folders into that home. start() adds a test's own NAME=VALUE settings on top and launches the
 * program. run() waits for the end and returns a CliResult. leftovers() lets a test check that
 * runs left nothing in tmp.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

// Runs the built program as a user would: no display, its own configuration and
// temporary folders.
struct CliResult
{
    // Stays -1 when the run timed out or did not end normally, so a crash never looks like a
    // success.
    int code = -1;
    QString out;
    QString err;
};

class CliRunner
{
public:
    // Only tmp is created here; config, cache and data are left for the program to make, so a test
    // can put a file where one of them would go.
    CliRunner() { QDir().mkpath(tmp()); }

    QString tmp() const { return m_home.path() + QStringLiteral("/tmp"); }
    QString config() const { return m_home.path() + QStringLiteral("/config"); }
    QString cache() const { return m_home.path() + QStringLiteral("/cache"); }
    QString data() const { return m_home.path() + QStringLiteral("/data"); }
    QString registerFile() const { return data() + QStringLiteral("/brindlemark/register.sqlite"); }
    // What the runs left in their temporary folder.
    QStringList leftovers() const
    {
        // Hidden entries count, so a dot-file left by a run shows up; . and .. are excluded, so a
        // clean folder gives an empty list.
        return QDir(tmp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The environment the program runs in.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing these leaves the program no window system to reach, so it must run headless.
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "temp" })
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("TMPDIR"), tmp());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        return env;
    }

    // Starts the program in `p`, with `env` ("NAME=VALUE") added to its environment.
    void start(QProcess& p, const QStringList& args, const QStringList& env = {}) const
    {
        QProcessEnvironment e = environment();
        // Each setting is split at its first '=': "A=b=c" gives the name "A" and the value "b=c".
        for (const QString& setting : env)
            e.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(BRINDLEMARK_EXE), args);
    }

    // The default wait is 240000 ms (four minutes). A run that outlasts it is killed and comes
    // back with code -1 and no output.
    CliResult run(const QStringList& args, int timeoutMs = 240000, const QStringList& env = {}) const
    {
        QProcess p;
        start(p, args, env);
        CliResult r;
        if (!p.waitForFinished(timeoutMs)) {
            // Waiting after kill() reaps the child, so no process outlives the call.
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crash gives -1, as a timeout does, rather than the meaningless exit code of a killed
        // process.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private:
    QTemporaryDir m_home;
};
