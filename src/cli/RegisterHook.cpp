/*
 * Links notice writing to the register. Before a notice is written, warningFor chooses an
 * automatic level from the employee's warnings still in force and builds the "earlier warnings"
 * text. noticeComing then announces the notice, and either noticeFailed withdraws it or
 * noticeWritten records it. File-level globals carry one notice's result from noticeWritten to
 * report, which prints it, or to addTo, which puts it in a worker's JSON answer that showFrom
 * reads back. For a batch into a server, startBatch starts a timer that flushes the outbox each
 * second, and finishBatch flushes at the end and reports what still waits.
 */
#include "cli/RegisterHook.h"

#include "cli/NoticeWriter.h"
#include "cli/Output.h"
#include "core/Discipline.h"
#include "core/NoticeFields.h"
#include "docgen/PdfSignature.h"
#include "docgen/TemplateResource.h"
#include "register/NoticeRecording.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

// Set by noticeWritten, then printed and cleared by report, or moved into an answer and cleared by
// addTo.
QString g_message;
QString g_earlier;
// The value announce returned, held until noticeWritten or noticeFailed takes it.
QString g_origin;
bool g_queued = false;
// Ensures a batch prints at most one register message, from showFrom or from the send timer.
bool g_toldBatch = false;
// The number of answers flagged as queued. It caps the count finishBatch reports.
int g_queuedRows = 0;
// How long the batch's end waits for a busy register before leaving records in the outbox.
constexpr int kBatchEndPatienceMs = 5000;
// A batch recording into a server sends its workers' records this often, and after a
// failure waits this many rounds before trying again.
constexpr int kSendEveryMs = 1000;
// At one round per second, a failed flush pauses sending for about ten seconds.
constexpr int kRoundsAfterFailure = 10;

void PrintLine(const QString& line)
{
    if (line.isEmpty())
        return;
    Output::line(line);
}

// Keys shared by addTo and showFrom, so a worker's answer and its reading match.
const QString kMessage = QStringLiteral("register");
const QString kEarlier = QStringLiteral("earlier");
const QString kQueued = QStringLiteral("queued");

QString Prefixed(const QString& message)
{
    return message.isEmpty() ? message : QStringLiteral("brindlemark: ") + message;
}

} // namespace

namespace RegisterHook {

static QString TemplateOf(const NoticeJob& job)
{
    return job.templateFile.isEmpty() ? UserTemplateFile() : job.templateFile;
}

// The certificate a PDF was signed with.
static QString SignerOf(const QString& target)
{
    // Empty unless signing is active and the target's suffix is "pdf" in any letter case.
    return PdfSignature::active()
            && QFileInfo(target).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
        ? PdfSignature::fingerprint()
        : QString();
}

// With level "auto", a missing ID or an unreadable register is a Failure. For any other level a
// read error only leaves the earlier text empty.
std::optional<Failure> warningFor(NoticeJob* job, QString* earlier)
{
    earlier->clear();
    const QString id = job->values.value(NoticeFields::EmployeeID).trimmed();
    const bool automatic = job->level == QLatin1String("auto");
    if (automatic && id.isEmpty())
        return Failure { QStringLiteral("choose the warning level"), job->target,
            QStringLiteral("--level auto needs the employee's ID (EmployeeID)") };
    QList<RegisterRecord> warnings;
    QString error;
    if (!NoticeRecording::activeWarnings(id, &warnings, &error)) {
        if (automatic)
            return Failure { QStringLiteral("choose the warning level"), job->target,
                QStringLiteral("the register %1 cannot be read: %2")
                    .arg(NoticeRecording::registerPath(), error) };
        return std::nullopt; // the earlier warnings stay empty
    }
    // The level depends on how many warnings are still in force, and is chosen before the notice
    // is written.
    if (automatic)
        job->level = Discipline::nextLevel(int(warnings.size()));
    QList<Discipline::Earlier> list;
    for (const RegisterRecord& r : warnings)
        list.append({ QDate::fromString(r.localDate, Qt::ISODate), r.level,
            r.values.value(NoticeFields::Infraction) });
    *earlier = Discipline::earlierText(list);
    return std::nullopt;
}

void noticeComing(const NoticeJob& job)
{
    g_origin = NoticeRecording::announce(job.values, job.target, TemplateOf(job), job.level, job.offences);
}

void noticeFailed()
{
    // std::exchange empties g_origin, so a later notice never reuses this announcement.
    NoticeRecording::withdraw(std::exchange(g_origin, QString()));
}

void noticeWritten(const NoticeJob& job)
{
    // When recording is off, the globals keep their previous values.
    if (!NoticeRecording::enabled())
        return;
    const NoticeRecording::Outcome outcome = NoticeRecording::record(job.values, job.target, TemplateOf(job),
        std::exchange(g_origin, QString()), SignerOf(job.target), job.level, job.offences);
    if (!outcome.message.isEmpty())
        g_message = outcome.message;
    g_queued = outcome.queued;
    g_earlier = NoticeRecording::earlierLine(job.values, outcome);
}

// Clears both messages, so each notice reports only its own result.
void report(bool earlier)
{
    if (earlier)
        PrintLine(g_earlier);
    PrintLine(Prefixed(g_message));
    g_earlier.clear();
    g_message.clear();
}

void addTo(QJsonObject& answer)
{
    if (!g_message.isEmpty())
        answer.insert(kMessage, g_message);
    if (!g_earlier.isEmpty())
        answer.insert(kEarlier, g_earlier);
    if (g_queued)
        answer.insert(kQueued, true);
    g_earlier.clear();
    g_message.clear();
    g_queued = false;
}

void showFrom(const QJsonObject& answer, bool earlier)
{
    if (earlier)
        PrintLine(answer.value(kEarlier).toString());
    if (answer.value(kQueued).toBool())
        ++g_queuedRows;
    const QString message = answer.value(kMessage).toString();
    if (!message.isEmpty() && !g_toldBatch) {
        g_toldBatch = true;
        PrintLine(Prefixed(message));
    }
}

// Only for a server register with recording on. The timer is made once, whatever the number of
// calls, and is owned by the application object.
void startBatch()
{
    if (!NoticeRecording::enabled() || !NoticeRecording::isServer())
        return;
    NoticeRecording::recordLater();
    static QTimer* sender = nullptr;
    if (sender)
        return;
    sender = new QTimer(QCoreApplication::instance());
    sender->setInterval(kSendEveryMs);
    QObject::connect(sender, &QTimer::timeout, [] {
        static int skip = 0;
        // After a failure, the next ten timeouts do nothing, then a flush is tried again.
        if (skip > 0) {
            --skip;
            return;
        }
        QString reason;
        if (NoticeRecording::flush(kBatchEndPatienceMs, &reason) == 0)
            return;
        skip = kRoundsAfterFailure;
        if (!g_toldBatch) {
            g_toldBatch = true;
            PrintLine(
                Prefixed(NoticeRecording::failureMessage(NoticeRecording::registerPath(), reason, true)));
        }
    });
    sender->start();
}

void finishBatch(int written)
{
    if (!NoticeRecording::enabled())
        return;
    // Also what workers killed between placing a notice and recording it left behind.
    QString reason;
    // What workers left in the outbox is flushed too, but the count printed never exceeds the rows
    // reported as queued.
    const int left = std::min(NoticeRecording::flush(kBatchEndPatienceMs, &reason), g_queuedRows);
    if (left > 0)
        PrintLine(QStringLiteral(
            "brindlemark: %1 of %2 notices written are not in the register %3 yet (%4): their "
            "records wait in %5; \"brindlemark register sync\" or the next notice records them")
                      .arg(left)
                      .arg(written)
                      .arg(NoticeRecording::registerPath(), reason, NoticeRecording::outboxPath()));
}

} // namespace RegisterHook
