#include "docgen/NoticeExport.h"

#include "core/FileOps.h"
#include "docgen/OfficeRun.h"
#include "office/WordSurface.h"

#include <QFileInfo>
#include <QTemporaryFile>

std::optional<int> ExportFormatFor(const QString& path)
{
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

void SaveNoticeAs(const QString& notice, const QString& target)
{
    const std::optional<int> format = ExportFormatFor(target);
    if (!format) {
        FileOps::CopyReplacing(notice, target);
        return;
    }

    const QFileInfo info(target);
    QTemporaryFile converted(
        info.absolutePath() + QStringLiteral("/.brindlemark-XXXXXX.") + info.suffix().toLower());
    if (!converted.open())
        throw StepError(QStringLiteral("Cannot write %1: %2").arg(target, converted.errorString()));
    converted.close();

    Word::Application app;
    OfficeRun::InstanceGuard instance(app); // a failure still ends the instance
    try {
        app = Word::CreateObject(QStringLiteral("Word.Application"));
        Word::Document document = app.Documents().Open(notice, Word::Missing, true);
        document.SaveAs(converted.fileName(), *format);
        document.Close();
        app.quit();
        app.release();
    } catch (const StepError& e) {
        // The hidden file is this routine's own affair: the user hears of the target.
        const QString own = QStringLiteral("Cannot save ") + converted.fileName();
        if (e.description().startsWith(own))
            throw StepError(QStringLiteral("Cannot save ") + target + e.description().mid(own.size()));
        throw StepError(QStringLiteral("Cannot save %1:\n%2").arg(target, e.description()));
    }
    FileOps::MoveReplacing(converted.fileName(), target);
    converted.setAutoRemove(false);
}
