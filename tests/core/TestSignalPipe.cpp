#include "core/SignalPipe.h"

#include <QTest>

#include <cerrno>
#include <csignal>

namespace {
extern "C" void OwnHandler(int) { }
} // namespace

// The one self-pipe of the window and the command line: the handler notes the signal,
// wakes the reader and leaves errno as the interrupted code had it.
class TestSignalPipe : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SignalPipe::uninstall(); }

    void notesTheSignalAndWakesTheReader_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addRow("SIGINT") << SIGINT;
        QTest::addRow("SIGTERM") << SIGTERM;
        QTest::addRow("SIGHUP") << SIGHUP;
    }
    void notesTheSignalAndWakesTheReader()
    {
        QFETCH(int, signal);
        QVERIFY(SignalPipe::install(false));
        QVERIFY(SignalPipe::readDescriptor() >= 0);
        QCOMPARE(SignalPipe::drain(), 0);
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(SignalPipe::received(), signal);
        QCOMPARE(SignalPipe::drain(), signal);
        QCOMPARE(SignalPipe::drain(), 0);
    }

    // A signal the program was started to ignore (nohup, a background job) stays ignored;
    // one with a handler of its own gets it back at the end.
    void keepsWhatItInherited_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignored");
        QTest::addRow("SIGINT ignored") << SIGINT << true;
        QTest::addRow("SIGTERM ignored") << SIGTERM << true;
        QTest::addRow("SIGHUP ignored") << SIGHUP << true;
        QTest::addRow("SIGTERM handled") << SIGTERM << false;
    }
    void keepsWhatItInherited()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignored);
        const auto before = ::signal(signal, ignored ? SIG_IGN : OwnHandler);
        QVERIFY(SignalPipe::install(false));
        if (ignored) {
            QCOMPARE(::raise(signal), 0);
            QCOMPARE(SignalPipe::drain(), 0);
        }
        SignalPipe::uninstall();
        const auto after = ::signal(signal, before);
        QVERIFY(after == (ignored ? SIG_IGN : OwnHandler));
    }

    // Even when the pipe is full and the handler's write fails: errno is the interrupted
    // code's, not EAGAIN.
    void handlerKeepsErrno()
    {
        QVERIFY(SignalPipe::install(true));
        for (int i = 0; i < 70000; ++i) // more than a pipe holds
            ::raise(SIGHUP);
        errno = ENOENT;
        ::raise(SIGTERM);
        QCOMPARE(errno, ENOENT);
        QCOMPARE(SignalPipe::received(), SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TestSignalPipe)
#include "TestSignalPipe.moc"
