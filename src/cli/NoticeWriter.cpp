#include "cli/NoticeWriter.h"

#include "cli/RegisterHook.h"
#include "cli/SharedOffice.h"
#include "core/Discipline.h"
#include "core/FileOps.h"
#include "core/FormatCheck.h"
#include "core/NoticeFields.h"
#include "core/ReportingProcedure.h"
#include "docgen/NoticeExport.h"
#include "docgen/NoticePrint.h"
#include "docgen/TemplateFill.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The fill's windows for a notice without a window: the values in, the notice out.
class ValuesNotice : public NoticeWindows
{
public:
    ValuesNotice(const NoticeJob& job, const QString& earlier)
        : m_values(job.values)
        , m_level(job.level)
        , m_offences(job.offences)
        , m_earlier(earlier)
    {
    }
    QString fieldTag(int field) const override
    {
        return field < NoticeFields::kCount ? NoticeFields::tag(field)
                                            : Discipline::placeholders().value(field - NoticeFields::kCount);
    }
    QString fieldText(int field) const override
    {
        switch (field - NoticeFields::kCount) {
        case 0:
            return Discipline::levelCaption(m_level);
        case 1:
            return Discipline::offencesText(m_offences);
        case 2:
            return m_earlier;
        default:
            return m_values.value(field);
        }
    }
    int fieldCount() const override { return NoticeFields::kCount + int(Discipline::placeholders().size()); }
    QString warningLevel() const override { return m_level; }
    QStringList offences() const override { return m_offences; }
    void setBusy(bool) override { }
    void showPicture(const QString&) override { }
    void showBlankPicture() override { }
    void handOverNotice(const QString& path) override { m_notice = path; }
    void showPreview() override { }
    void hideMainWindow() override { }
    bool wantsPicture() const override { return false; }

    const QString& notice() const { return m_notice; }

private:
    QStringList m_values;
    QString m_level;
    QStringList m_offences;
    QString m_earlier;
    QString m_notice;
};

void DeleteNotice(const QString& path)
{
    if (path.isEmpty())
        return;
    ::unlink(QFile::encodeName(path).constData());
    FileOps::RemoveOfficeLock(path);
}

} // namespace

Failure ExistsFailure(const QString& target)
{
    return Failure { QStringLiteral("write"), target,
        QStringLiteral("it already exists (--force replaces it)"), {}, EEXIST };
}

bool IsTemplateFailure(const Failure& failure)
{
    return failure.action == QLatin1String("use the template");
}

QString FailureLine(const QString& who, const Failure& failure)
{
    // The office's own words are its internals; without a reason of ours, say what it means.
    QString reason = failure.reason;
    if (reason.isEmpty())
        reason = IsTemplateFailure(failure) ? QStringLiteral("the word processor cannot open it")
                                            : QStringLiteral("the word processor failed");
    return QStringLiteral("brindlemark: %1: cannot %2: %3").arg(who, failure.action, reason);
}

std::optional<Failure> PlaceFile(const QString& staged, const QString& target, bool force)
{
    auto failure = FileOps::Place(staged, target,
        force ? FileOps::Existing::Replace : FileOps::Existing::Keep, QStringLiteral("write"),
        [](const QString& written) { return FormatCheck::incompleteFile(written); });
    if (failure && failure->systemError == EEXIST)
        return ExistsFailure(target);
    return failure;
}

std::optional<Failure> WriteNotice(const NoticeJob& given)
{
    const QFileInfo info(given.target);
    if (!given.force && (info.exists() || info.isSymLink()))
        return ExistsFailure(given.target);
    // `auto` becomes the level the register's warnings call for.
    NoticeJob job = given;
    QString earlier;
    if (auto failure = RegisterHook::warningFor(&job, &earlier))
        return failure;

    std::optional<Failure> fillFailure;
    ReportingProcedure::setRecorder([&](const QString& description, const std::optional<Failure>& failure) {
        if (fillFailure)
            return; // what fails after the first failure follows from it
        fillFailure = failure.value_or(Failure {
            QStringLiteral("make the notice"), job.target, description.section(QLatin1Char('\n'), 0, 0) });
    });
    ValuesNotice notice(job, earlier);
    SharedOffice::recycleIfWorn();
    SharedOffice::exportFollows(ExportFormatFor(job.target).has_value());
    RunTemplateFill(notice, job.templateFile);
    ReportingProcedure::setRecorder(nullptr);
    if (fillFailure || notice.notice().isEmpty()) {
        DeleteNotice(notice.notice());
        if (!fillFailure)
            fillFailure = Failure { QStringLiteral("make the notice"), job.target,
                QStringLiteral("the fill made none") };
        // The fill's own files are no concern of the user's: the notice is what failed.
        if (fillFailure->file != job.target && fillFailure->action == QLatin1String("save"))
            fillFailure = Failure { QStringLiteral("make the notice"), job.target, fillFailure->reason };
        return fillFailure;
    }

    RegisterHook::noticeComing(job);
    auto failure = SaveNotice(notice.notice(), job.target,
        job.force ? FileOps::Existing::Replace : FileOps::Existing::Keep, SharedOffice::exportNotice);
    if (!failure) {
        RegisterHook::noticeWritten(job); // the notice is in place: into the register with it
        // A PDF goes to the printer as written; a Word 97 notice through a PDF of the
        // document the office still holds; another format through a PDF of the file written.
        if (!job.printQueue.isEmpty())
            failure = PrintNotice(ExportFormatFor(job.target) ? job.target : notice.notice(),
                QFileInfo(job.target).fileName(), PrintQueue(job.printQueue), {}, SharedOffice::exportNotice);
    } else {
        RegisterHook::noticeFailed();
    }
    DeleteNotice(notice.notice());
    if (failure && failure->systemError == EEXIST && failure->file == job.target)
        return ExistsFailure(job.target);
    return failure;
}
