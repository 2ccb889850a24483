#include "cli/Batch.h"

#include "cli/Interruption.h"
#include "cli/NoticeWriter.h"
#include "cli/Output.h"
#include "cli/PdfOptions.h"
#include "cli/RegisterHook.h"
#include "cli/SharedOffice.h"
#include "core/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines of the exchange start with it; anything else a worker's office prints is ignored.
const QByteArray kMark = QByteArrayLiteral("@brindlemark ");
// How long workers get to stop on their own after an interruption.
constexpr int kStopGraceMs = 400;

struct Worker
{
    std::unique_ptr<QProcess> process;
    int current = -1; // index of the row it works on
    QByteArray pending;
    bool ended = false;
    qint64 pid = 0; // kept after it has ended
};

class Coordinator
{
public:
    Coordinator(const std::vector<BatchRow>& rows, const BatchOptions& options)
        : m_rows(rows)
        , m_options(options)
    {
    }

    int run()
    {
        m_clock.start();
        QSocketNotifier interruption(Interruption::notifyDescriptor(), QSocketNotifier::Read);
        QObject::connect(&interruption, &QSocketNotifier::activated, [this] { stop(); });
        const int count = std::min<int>(m_options.jobs, int(m_rows.size()));
        RegisterHook::startBatch();
        m_workers.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            startWorker(i);
        if (count > 0)
            m_loop.exec();

        if (m_repeated > 0)
            Output::line(QStringLiteral("brindlemark: %1 more rows failed the same way").arg(m_repeated));
        RegisterHook::finishBatch(m_written);
        if (Interruption::received())
            Output::line(QStringLiteral("brindlemark: stopped: %1 of %2 notices written")
                             .arg(m_written)
                             .arg(m_rows.size()));
        else if (m_options.progress && !m_templateFailed)
            Output::line(QStringLiteral("%1 of %2 notices written in %3 s")
                             .arg(m_written)
                             .arg(m_rows.size())
                             .arg(double(m_clock.elapsed()) / 1000.0, 0, 'f', 1));
        if (Interruption::received())
            return Interruption::exitStatus();
        if (m_templateFailed)
            return Output::kUsage;
        return m_failed > 0 ? Output::kFailed : Output::kDone;
    }

private:
    void startWorker(int i)
    {
        Worker& w = m_workers[size_t(i)];
        if (w.process) {
            // One that ended: gone once its own signal has returned.
            w.process->disconnect();
            w.process.release()->deleteLater();
        }
        w = Worker();
        const QString temp = m_options.privateFolder + QStringLiteral("/work%1").arg(i);
        const QString profiles
            = SharedOffice::profileRoot(m_options.privateFolder + QStringLiteral("/office%1").arg(i));
        ::mkdir(QFile::encodeName(temp).constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("temp"), temp);
        w.process = std::make_unique<QProcess>();
        w.process->setProcessEnvironment(env);
        w.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args { QStringLiteral("__worker"), profiles };
        if (!m_options.templateFile.isEmpty())
            args << m_options.templateFile;
        QProcess* p = w.process.get();
        QObject::connect(p, &QProcess::readyReadStandardOutput, [this, i] { read(i); });
        QObject::connect(p, &QProcess::started, [this, i, p] { m_workers[size_t(i)].pid = p->processId(); });
        QObject::connect(p, &QProcess::finished, [this, i] { ended(i); });
        QObject::connect(p, &QProcess::errorOccurred, [this, i](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                ended(i);
        });
        p->start(QCoreApplication::applicationFilePath(), args);
        dispatch(i);
    }

    void dispatch(int i)
    {
        Worker& w = m_workers[size_t(i)];
        if (m_stopping || m_templateFailed || (m_again.empty() && m_next >= int(m_rows.size()))) {
            w.process->closeWriteChannel(); // the worker ends after its last answer
            return;
        }
        if (!m_again.empty()) {
            w.current = m_again.back();
            m_again.pop_back();
        } else {
            w.current = m_next++;
        }
        const BatchRow& row = m_rows[size_t(w.current)];
        const QJsonObject request { { QStringLiteral("values"), QJsonArray::fromStringList(row.values) },
            { QStringLiteral("target"), m_options.folder + QLatin1Char('/') + row.fileName },
            { QStringLiteral("force"), m_options.force }, { QStringLiteral("print"), m_options.printQueue },
            { QStringLiteral("pdf"), m_options.pdf }, { QStringLiteral("level"), row.level },
            { QStringLiteral("offences"), QJsonArray::fromStringList(row.offences) } };
        w.process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    }

    void read(int i)
    {
        Worker& w = m_workers[size_t(i)];
        w.pending += w.process->readAllStandardOutput();
        int end;
        while ((end = w.pending.indexOf('\n')) >= 0) {
            const QByteArray line = w.pending.left(end);
            w.pending.remove(0, end + 1);
            if (!line.startsWith(kMark) || w.current < 0)
                continue;
            const QJsonObject answer = QJsonDocument::fromJson(line.mid(kMark.size())).object();
            std::optional<Failure> failure;
            if (answer.contains(QStringLiteral("action")))
                failure = Failure { answer.value(QStringLiteral("action")).toString(),
                    answer.value(QStringLiteral("file")).toString(),
                    answer.value(QStringLiteral("reason")).toString(), {},
                    answer.value(QStringLiteral("errno")).toInt() };
            finishRow(w.current, failure);
            RegisterHook::showFrom(answer, m_options.progress);
            w.current = -1;
            dispatch(i);
        }
    }

    void finishRow(int index, const std::optional<Failure>& failure)
    {
        const BatchRow& row = m_rows[size_t(index)];
        ++m_done;
        if (!failure) {
            ++m_written;
            if (m_options.progress)
                Output::line(QStringLiteral("[%1/%2] %3").arg(m_done).arg(m_rows.size()).arg(row.fileName));
            return;
        }
        ++m_failed;
        // A row stopped by the interruption (its office killed under it) is no failure of
        // its own: the closing line says how many were written.
        if (Interruption::received())
            return;
        // A template the office cannot open fails every row: the run's usage error, said
        // once; no further row is started.
        if (IsTemplateFailure(*failure)) {
            if (!m_templateFailed)
                Output::line(FailureLine(failure->file, *failure));
            m_templateFailed = true;
            return;
        }
        // A failure that is not the file's (the office, the template) fails every row the
        // same way: said once, and counted at the end.
        const QString same = failure->action + QLatin1Char('\n') + failure->reason;
        if (failure->systemError == 0 && same == m_lastRunFailure) {
            ++m_repeated;
            return;
        }
        if (failure->systemError == 0)
            m_lastRunFailure = same;
        Output::line(FailureLine(row.who(), *failure));
    }

    Failure runFailure(int index, const QString& reason) const
    {
        return Failure { QStringLiteral("make the notice"), m_rows[size_t(index)].fileName, reason };
    }

    void ended(int i)
    {
        Worker& w = m_workers[size_t(i)];
        if (w.ended)
            return;
        w.ended = true;
        // A worker killed in the middle of a notice leaves its staged file; its offices end
        // with it.
        if (w.pid > 0)
            FileOps::RemoveStaged(m_options.folder, w.pid);
        // A worker killed in the middle of a row, as a killed office: the row is made
        // again once, by a worker started in its place.
        if (w.current >= 0 && !Interruption::received() && !m_stopping && !m_templateFailed
            && m_madeAgain.insert(w.current).second) {
            m_again.push_back(w.current);
            startWorker(i);
            return;
        }
        if (w.current >= 0 && !Interruption::received())
            finishRow(w.current,
                runFailure(w.current, QStringLiteral("its worker process ended before it was written")));
        w.current = -1;
        for (const Worker& other : m_workers)
            if (!other.ended)
                return;
        // Rows no worker took are not written.
        if (!m_stopping && !m_templateFailed)
            for (; m_next < int(m_rows.size()); ++m_next)
                finishRow(
                    m_next, runFailure(m_next, QStringLiteral("no worker process was left to write it")));
        m_loop.quit();
    }

    // After a signal: no new rows. Each worker stops at once on its own (a terminal's Ctrl-C
    // reaches it too; a signal to this process alone is passed on); one that does not is
    // killed with its offices, and what it staged in the output folder is removed.
    void stop()
    {
        char drain[64];
        while (::read(Interruption::notifyDescriptor(), drain, sizeof drain) > 0) { }
        if (m_stopping)
            return;
        m_stopping = true;
        for (Worker& w : m_workers)
            if (!w.ended && w.process->processId() > 0)
                ::kill(pid_t(w.process->processId()), SIGTERM);
        QTimer::singleShot(kStopGraceMs, [this] {
            for (Worker& w : m_workers) {
                if (w.ended || w.process->processId() <= 0)
                    continue;
                const pid_t pid = pid_t(w.process->processId());
                std::vector<pid_t> all = Interruption::descendants(pid);
                all.push_back(pid);
                Interruption::killAndClean(all, pid, { m_options.folder }, 500);
            }
        });
    }

    const std::vector<BatchRow>& m_rows;
    const BatchOptions& m_options;
    std::vector<Worker> m_workers;
    QEventLoop m_loop;
    QElapsedTimer m_clock;
    int m_next = 0;
    std::vector<int> m_again; // rows whose worker ended in their middle
    std::set<int> m_madeAgain;
    int m_done = 0;
    int m_written = 0;
    int m_failed = 0;
    bool m_stopping = false;
    QString m_lastRunFailure;
    bool m_templateFailed = false;
    int m_repeated = 0;
};

// One line from standard input, without its line break; false at its end or on a signal.
bool ReadLine(QByteArray* line)
{
    static QByteArray buffer;
    for (;;) {
        const int end = buffer.indexOf('\n');
        if (end >= 0) {
            *line = buffer.left(end);
            buffer.remove(0, end + 1);
            return true;
        }
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0)
            buffer.append(chunk, int(n));
        else if (n == 0 || errno != EINTR || Interruption::received())
            return false;
    }
}

} // namespace

int RunBatch(const std::vector<BatchRow>& rows, const BatchOptions& options)
{
    Coordinator coordinator(rows, options);
    return coordinator.run();
}

int RunBatchWorker(const QString& templateFile)
{
    Interruption::stopPromptly(QString());
    QByteArray line;
    QJsonObject pdfOptions;
    QString pdfProblem;
    while (!Interruption::received() && ReadLine(&line)) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        // The same for every row: applied once (the run has checked them already).
        if (request.value(QStringLiteral("pdf")).toObject() != pdfOptions || pdfOptions.isEmpty()) {
            pdfOptions = request.value(QStringLiteral("pdf")).toObject();
            pdfProblem = PdfOptions::apply(pdfOptions);
        }
        NoticeJob job;
        for (const auto& v : request.value(QStringLiteral("values")).toArray())
            job.values << v.toString();
        job.target = request.value(QStringLiteral("target")).toString();
        job.force = request.value(QStringLiteral("force")).toBool();
        job.printQueue = request.value(QStringLiteral("print")).toString();
        job.templateFile = templateFile;
        job.level = request.value(QStringLiteral("level")).toString();
        for (const auto& v : request.value(QStringLiteral("offences")).toArray())
            job.offences << v.toString();
        const std::optional<Failure> failure = pdfProblem.isEmpty()
            ? WriteNotice(job)
            : std::optional<Failure>(Failure { QStringLiteral("sign"), job.target, pdfProblem });
        QJsonObject answer;
        if (failure) {
            answer.insert(QStringLiteral("action"), failure->action);
            answer.insert(QStringLiteral("file"), failure->file);
            answer.insert(QStringLiteral("reason"), failure->reason);
            answer.insert(QStringLiteral("errno"), failure->systemError);
        }
        RegisterHook::addTo(answer);
        const QByteArray out = kMark + QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }
    SharedOffice::shutdown();
    return 0;
}
