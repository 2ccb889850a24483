#include "cli/NoticeWriter.h"

#include "cli/RegisterHook.h"
#include "cli/SharedOffice.h"
#include "core/NoticeFields.h"
#include "core/FileOps.h"
#include "core/ReportingProcedure.h"
#include "core/SystemError.h"
#include "docgen/NoticeExport.h"
#include "docgen/TemplateFill.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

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
    explicit ValuesNotice(const QStringList& values) : m_values(values) {}
    QString fieldTag(int field) const override { return NoticeFields::tag(field); }
    QString fieldText(int field) const override { return m_values.value(field); }
    void setBusy(bool) override {}
    void showPicture(const QString&) override {}
    void showBlankPicture() override {}
    void handOverNotice(const QString& path) override { m_notice = path; }
    void showPreview() override {}
    void hideMainWindow() override {}
    bool wantsPicture() const override { return false; }

    const QString& notice() const { return m_notice; }

private:
    QStringList m_values;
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

QString ExistsMessage(const QString& target)
{
    return QStringLiteral("%1 already exists (--force replaces it)").arg(target);
}

QString PlaceFile(const QString& staged, const QString& target, bool force)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    int rc = force ? ::rename(from.constData(), to.constData())
                   : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && !force && errno == EINVAL) {
        // A file system without the no-replace rename: a hard link never replaces either.
        rc = ::link(from.constData(), to.constData());
    }
    const int err = errno;
    ::unlink(from.constData());
    if (rc == 0)
        return {};
    if (err == EEXIST)
        return ExistsMessage(target);
    return QStringLiteral("Cannot write %1: %2").arg(target, SystemErrorText(err));
}

QStringList WriteNotice(const NoticeJob& job)
{
    const QFileInfo info(job.target);
    if (!job.force && (info.exists() || info.isSymLink()))
        return { ExistsMessage(job.target) };

    QStringList reports;
    ReportingProcedure::setPresenter([&reports](const QString& message) { reports << message; });
    ValuesNotice notice(job.values);
    SharedOffice::recycleIfWorn();
    RunTemplateFill(notice, job.templateFile);
    ReportingProcedure::setPresenter(nullptr);
    if (!reports.isEmpty() || notice.notice().isEmpty()) {
        DeleteNotice(notice.notice());
        if (reports.isEmpty())
            reports << QStringLiteral("The notice was not made");
        return reports;
    }

    QString error;
    {
        // A name of our own beside the target, so that the last step is one rename.
        QTemporaryFile staged(
            info.absolutePath() + QStringLiteral("/.brindlemark-XXXXXX.") + info.suffix().toLower());
        if (!staged.open()) {
            error = QStringLiteral("Cannot write %1: %2").arg(job.target, staged.errorString());
        } else {
            staged.close();
            try {
                SharedOffice::exportNotice(notice.notice(), staged.fileName());
                error = PlaceFile(staged.fileName(), job.target, job.force);
            } catch (const StepError& e) {
                error = e.description().replace(staged.fileName(), job.target);
            }
        }
    }
    DeleteNotice(notice.notice());
    if (error.isEmpty())
        RegisterHook::noticeWritten(job); // the notice is in place: into the register with it
    return error.isEmpty() ? QStringList() : QStringList { error };
}
