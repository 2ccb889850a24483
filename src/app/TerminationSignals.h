#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT into a signal of the event loop, so that logging off,
// a closed terminal or Ctrl+C end the program through its normal close. The handler only
// writes the signal's number to a pipe; everything else runs on the interface thread.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // A write to a closed pipe or socket (an office that has just ended) fails with EPIPE
    // instead of killing the program. Call before any thread is started.
    static void ignoreBrokenPipes();
    // Catches the signals from now on; what comes before the event loop runs is handled
    // as soon as it does. Call early in main. The constructor calls it too.
    static bool catchEarly();

signals:
    void received(int signal);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
