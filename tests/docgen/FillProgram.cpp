// Plays one program that makes one notice with the fake word processor, in the temporary
// folder that "temp" names. Prints every report on standard error; exits 0 when the notice
// reached the preview without a report (the notice is deleted then, as "< Back" does).

#include "FakeWord.h"
#include "TestSupport.h"
#include "core/FileOps.h"
#include "docgen/TemplateFill.h"

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class Windows : public NoticeWindows
{
public:
    QString notice;
    bool shown = false;

    QString fieldTag(int field) const override
    {
        static const char* tags[] = { "[EmployeeName]", "[Manager]", "[Department]", "[Infraction]",
            "[Improvement]", "[Consequences]", "[JobTitle]", "[CurrentDate]", "[EmployeeID]" };
        return QString::fromLatin1(tags[field]);
    }
    QString fieldText(int field) const override { return QStringLiteral("value %1").arg(field); }
    void setBusy(bool) override { }
    void showPicture(const QString& file) override
    {
        if (QImage(file).isNull())
            throw StepError(QStringLiteral("Invalid picture: %1").arg(file));
    }
    void showBlankPicture() override { }
    void handOverNotice(const QString& path) override { notice = path; }
    void showPreview() override { shown = true; }
    void hideMainWindow() override { }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FakeWord word;
    // An office takes a while to start; without that the two programs hardly overlap.
    word.onCall = [](const QString& member) {
        if (member == QLatin1String("CreateObject"))
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
    };
    MessageRecorder messages;
    Windows windows;

    RunTemplateFill(windows);

    for (const QString& report : messages.reports())
        std::fprintf(stderr, "%s\n", qPrintable(report));
    if (!windows.notice.isEmpty())
        FileOps::Delete(windows.notice);
    return messages.reports().isEmpty() && windows.shown ? 0 : 1;
}
