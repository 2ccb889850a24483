#include "cli/Interruption.h"

#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// The clean-up after Ctrl-C kills and reaps what it was given, and reaps no other
// process: a child started elsewhere keeps its exit status for its owner.
class TestInterruption : public QObject
{
    Q_OBJECT

private slots:
    void cleanUpReapsOnlyWhatItKilled()
    {
        const pid_t other = ::fork();
        if (other == 0)
            ::_exit(3);
        siginfo_t info {};
        QCOMPARE(::waitid(P_PID, id_t(other), &info, WEXITED | WNOWAIT), 0); // ended, not reaped
        const pid_t mine = ::fork();
        if (mine == 0) {
            ::pause();
            ::_exit(0);
        }
        Interruption::killAndClean({ mine }, 0, {}, 1000);
        QCOMPARE(::waitpid(mine, nullptr, WNOHANG), -1); // reaped already
        int status = 0;
        QCOMPARE(::waitpid(other, &status, 0), other);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
    }
};

QTEST_GUILESS_MAIN(TestInterruption)
#include "TestInterruption.moc"
