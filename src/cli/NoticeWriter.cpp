#include "cli/NoticeWriter.h"

#include "cli/RegisterHook.h"
#include "cli/SharedOffice.h"
#include "core/Discipline.h"
#include "core/FileOps.h"
#include "core/FormatCheck.h"
#include "core/NoticeFields.h"
#include "core/ReportingProcedure.h"
#include "core/SystemError.h"
#include "docgen/NoticeExport.h"
#include "docgen/NoticePrint.h"
#include "docgen/OfficeRun.h"
#include "docgen/TemplateFill.h"

#include <QDir>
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
    void forget() { m_notice.clear(); }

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

// Whether `path` is one of the fill's working files, in the run's temporary folder.
bool InTemporaryFolder(const QString& path)
{
    const QString temp = QDir::cleanPath(qEnvironmentVariable("temp", QDir::tempPath()));
    return !path.isEmpty() && QDir::cleanPath(path).startsWith(temp + QLatin1Char('/'));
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

namespace {

// The notice filled from the job's template, as a Word file in the temporary folder
// (`notice`), or what failed.
std::optional<Failure> FillNotice(const NoticeJob& job, ValuesNotice& notice)
{
    std::optional<Failure> fillFailure;
    ReportingProcedure::setRecorder([&](const QString& description, const std::optional<Failure>& failure) {
        if (fillFailure)
            return; // what fails after the first failure follows from it
        fillFailure = failure.value_or(Failure {
            QStringLiteral("make the notice"), job.target, description.section(QLatin1Char('\n'), 0, 0) });
        if (fillFailure->file.isEmpty())
            fillFailure->file = job.target;
    });
    SharedOffice::recycleIfWorn();
    SharedOffice::exportFollows(ExportFormatFor(job.target).has_value());
    RunTemplateFill(notice, job.templateFile);
    ReportingProcedure::setRecorder(nullptr);
    if (!fillFailure && !notice.notice().isEmpty())
        return std::nullopt;
    DeleteNotice(notice.notice());
    if (!fillFailure)
        fillFailure
            = Failure { QStringLiteral("make the notice"), job.target, QStringLiteral("the fill made none") };
    // A full temporary folder is the run's, not the notice's: named, and said once for
    // a batch's rows (no error of the file's own).
    const int err = fillFailure->systemError;
    if (InTemporaryFolder(fillFailure->file) && (err == ENOSPC || err == EDQUOT))
        return Failure { QStringLiteral("make the notice"), job.target,
            QStringLiteral("the temporary folder %1 is full (%2)").arg(QDir::tempPath(), SystemErrorText(err)) };
    // The fill's own files are no concern of the user's: the notice is what failed.
    if (fillFailure->file != job.target && fillFailure->action == QLatin1String("save"))
        fillFailure = Failure { QStringLiteral("make the notice"), job.target, fillFailure->reason };
    return fillFailure;
}

// The notice filled and saved at the job's target. An office that dies under the export
// to another format costs the notice nothing, as under the fill: it is made once more
// from the start on a fresh office (the filled document went with the office).
std::optional<Failure> MakeNotice(const NoticeJob& job, ValuesNotice& notice)
{
    for (int attempt = 1;; ++attempt) {
        if (auto failure = FillNotice(job, notice))
            return failure;
        RegisterHook::noticeComing(job);
        bool officeDied = false;
        const auto convert = [&](const QString& filled, const QString& out, int format) {
            try {
                SharedOffice::exportNotice(filled, out, format);
            } catch (const std::exception& e) {
                officeDied = OfficeRun::OfficeDied(e);
                throw;
            }
        };
        auto failure = SaveNotice(notice.notice(), job.target,
            job.force ? FileOps::Existing::Replace : FileOps::Existing::Keep, convert);
        if (!failure)
            return std::nullopt;
        RegisterHook::noticeFailed();
        if (!officeDied || attempt == 2)
            return failure;
        DeleteNotice(notice.notice());
        notice.forget();
    }
}

} // namespace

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

    ValuesNotice notice(job, earlier);
    auto failure = MakeNotice(job, notice);
    if (!failure) {
        RegisterHook::noticeWritten(job); // the notice is in place: into the register with it
        // A PDF goes to the printer as written; a Word 97 notice through a PDF of the
        // document the office still holds; another format through a PDF of the file written.
        if (!job.printQueue.isEmpty())
            failure = PrintNotice(ExportFormatFor(job.target) ? job.target : notice.notice(),
                QFileInfo(job.target).fileName(), PrintQueue(job.printQueue), {}, SharedOffice::exportNotice);
    }
    DeleteNotice(notice.notice());
    if (failure && failure->systemError == EEXIST && failure->file == job.target)
        return ExistsFailure(job.target);
    return failure;
}
