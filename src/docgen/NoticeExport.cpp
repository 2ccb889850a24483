/*
 * Maps a target's extension to a Word save format and writes a notice through a temporary file
 * staged beside the target. SaveNotice either copies the notice's bytes into that file or lets the
 * converter write into it. It then optionally signs a PDF into a second staged file, and hands the
 * result to FileOps::Place with a check for incomplete output. SaveNoticeAs turns the returned
 * failure into a StepError.
 */
#include "docgen/NoticeExport.h"

#include "core/FileOps.h"
#include "core/FormatCheck.h"
#include "core/SystemError.h"
#include "docgen/OfficeRun.h"
#include "docgen/PdfSignature.h"
#include "office/WordSurface.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::optional<int> ExportFormatFor(const QString& path)
{
    // The suffix is the text after the last dot, so "a.tar.PDF" gives "pdf". A name without a dot
    // gives an empty suffix and no format.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("docx"))
        return Word::wdFormatXMLDocument;
    if (suffix == QLatin1String("odt"))
        return Word::wdFormatOpenDocumentText;
    if (suffix == QLatin1String("pdf"))
        return Word::wdFormatPDF;
    if (suffix == QLatin1String("rtf"))
        return Word::wdFormatRTF;
    return std::nullopt;
}

namespace {

// Copies the notice's bytes into the file `out` (empty, ours), with the system's reason
// on failure: a full disk says so.
std::optional<Failure> CopyInto(const QString& notice, const QString& out, const QString& target)
{
    QFile source(notice);
    if (!source.open(QIODevice::ReadOnly))
        return Failure { QStringLiteral("read"), notice, source.errorString() };
    const QByteArray bytes = source.readAll();
    // Without O_CREAT the staged file must already exist. O_NOFOLLOW refuses a link put in its
    // place, and O_TRUNC empties it.
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    int err = fd < 0 ? errno : FileOps::WriteAll(fd, bytes.constData(), bytes.size());
    // A close error counts only when the write succeeded, so the first failure is the one
    // reported.
    if (fd >= 0 && ::close(fd) != 0 && !err)
        err = errno;
    // The failure names the target, not the hidden staged file.
    if (err)
        return Failure { QStringLiteral("write"), target, SystemErrorText(err), {}, err };
    return std::nullopt;
}

} // namespace

void ConvertNotice(const QString& notice, const QString& out, int format)
{
    Word::Application app;
    // Made before CreateObject, so an exception from any later call still reaches the guard's
    // destructor.
    OfficeRun::InstanceGuard instance(app); // a failure still ends the instance
    app = Word::CreateObject(QStringLiteral("Word.Application"));
    Word::Document document = app.Documents().Open(notice, Word::Missing, true);
    document.SaveAs(out, format);
    document.Close();
    app.quit();
    app.release();
}

std::optional<Failure> SaveNotice(
    const QString& notice, const QString& target, FileOps::Existing existing, const NoticeConverter& convert)
{
    const std::optional<int> format = ExportFormatFor(target);
    // StagedName places the temporary file next to the target. open() creates it, and it is
    // deleted when this function returns unless auto-removal is turned off.
    QTemporaryFile staged(FileOps::StagedName(target));
    if (!staged.open())
        return Failure { QStringLiteral("write"), target, staged.errorString() };
    // Closed so that CopyInto or the converter can open it by name; the file stays on disk.
    staged.close();

    if (!format) {
        if (auto failure = CopyInto(notice, staged.fileName(), target))
            return failure;
        staged.setAutoRemove(false); // Place removes it either way
        return FileOps::Place(staged.fileName(), target, existing);
    }

    try {
        // The converter writes into the staged file; any other exception than StepError passes out
        // of SaveNotice.
        convert(notice, staged.fileName(), *format);
    } catch (const StepError& e) {
        // An office that failed to write keeps its lock beside the file.
        FileOps::RemoveOfficeLock(staged.fileName());
        // The hidden file is this routine's own affair: the user hears of the target.
        Failure failure = e.failure().value_or(Failure { QStringLiteral("save"), target, {}, e.description() });
        failure.file = target;
        return failure;
    }
    // Here the unsigned staged file keeps auto-removal and is deleted on return; only the signed
    // copy is placed.
    if (*format == Word::wdFormatPDF && PdfSignature::active()) {
        // Signed beside it, so that nothing unsigned ever takes the notice's name.
        QTemporaryFile signedFile(FileOps::StagedName(target));
        if (!signedFile.open())
            return Failure { QStringLiteral("write"), target, signedFile.errorString() };
        signedFile.close();
        if (const auto problem = PdfSignature::sign(staged.fileName(), signedFile.fileName()))
            return Failure { QStringLiteral("sign"), target, *problem };
        signedFile.setAutoRemove(false);
        // The incompleteFile check is passed on to Place for each converted format. A plain copy
        // is placed without it.
        return FileOps::Place(signedFile.fileName(), target, existing, QStringLiteral("save"),
            [](const QString& written) { return FormatCheck::incompleteFile(written); });
    }
    staged.setAutoRemove(false);
    return FileOps::Place(staged.fileName(), target, existing, QStringLiteral("save"),
        [](const QString& written) { return FormatCheck::incompleteFile(written); });
}

void SaveNoticeAs(const QString& notice, const QString& target)
{
    // Uses the default converter, ConvertNotice, so the window's save always starts a fresh Word
    // instance.
    if (const auto failure = SaveNotice(notice, target, FileOps::Existing::Replace))
        throw StepError(*failure);
}
