#include "cli/RegisterHook.h"

#include "cli/NoticeWriter.h"
#include "docgen/TemplateResource.h"
#include "register/NoticeRecording.h"

#include <cstdio>

namespace {

QString g_message;
QString g_earlier;
bool g_toldBatch = false;

void PrintLine(const QString& line)
{
    if (line.isEmpty())
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

const QString kMessage = QStringLiteral("register");
const QString kEarlier = QStringLiteral("earlier");

} // namespace

namespace RegisterHook {

void noticeWritten(const NoticeJob& job)
{
    if (!NoticeRecording::enabled())
        return;
    const QString templateFile = job.templateFile.isEmpty() ? UserTemplateFile() : job.templateFile;
    const NoticeRecording::Outcome outcome = NoticeRecording::record(job.values, job.target, templateFile);
    if (!outcome.message.isEmpty())
        g_message = outcome.message;
    g_earlier = NoticeRecording::earlierLine(job.values, outcome);
}

void report(bool earlier)
{
    if (earlier)
        PrintLine(g_earlier);
    PrintLine(g_message);
    g_earlier.clear();
    g_message.clear();
}

void addTo(QJsonObject& answer)
{
    if (!g_message.isEmpty())
        answer.insert(kMessage, g_message);
    if (!g_earlier.isEmpty())
        answer.insert(kEarlier, g_earlier);
    g_earlier.clear();
    g_message.clear();
}

void showFrom(const QJsonObject& answer, bool earlier)
{
    if (earlier)
        PrintLine(answer.value(kEarlier).toString());
    const QString message = answer.value(kMessage).toString();
    if (!message.isEmpty() && !g_toldBatch) {
        g_toldBatch = true;
        PrintLine(message);
    }
}

} // namespace RegisterHook
