/*
 * Asks the queue first and returns its problem as a "print" failure named by the title. A PDF
 * notice is submitted as it is. Any other notice is converted into a temporary PDF that is
 * submitted instead, and a refusal or a conversion error becomes the same kind of failure.
 */
#include "docgen/NoticePrint.h"

#include "core/StepError.h"
#include "docgen/TempFolder.h"
#include "office/WordSurface.h"

#include <QFileInfo>
#include <QTemporaryFile>

std::optional<Failure> PrintNotice(const QString& notice, const QString& title, const PrintQueue& queue,
    const PrintQueue::Options& options, const NoticeConverter& convert)
{
    const auto failed = [&](const QString& reason) {
        return Failure { QStringLiteral("print"), title, reason };
    };
    if (const QString problem = queue.problem(); !problem.isEmpty())
        return failed(problem);
    // Compared without case, so "notice.PDF" is printed as it is.
    if (QFileInfo(notice).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        if (const QString refused = queue.submit(notice, title, options); !refused.isEmpty())
            return failed(refused);
        return std::nullopt;
    }
    try {
        // Declared inside the try, so the temporary PDF is deleted when the block ends, after
        // submit() has returned.
        QTemporaryFile pdf(TempFolder() + QStringLiteral("/print-XXXXXX.pdf"));
        if (!pdf.open())
            return failed(QStringLiteral("cannot make its PDF: %1").arg(pdf.errorString()));
        pdf.close();
        convert(notice, pdf.fileName(), Word::wdFormatPDF);
        if (const QString refused = queue.submit(pdf.fileName(), title, options); !refused.isEmpty())
            return failed(refused);
    } catch (const StepError& e) {
        // The failure's own reason comes first. Otherwise only the description's first line is
        // used: "Word failed\nin step 3" gives "Word failed".
        const QString reason
            = e.failure() ? e.failure()->reason : e.description().section(QLatin1Char('\n'), 0, 0);
        return failed(QStringLiteral("cannot make its PDF: %1")
                          .arg(reason.isEmpty() ? QStringLiteral("the word processor failed") : reason));
    }
    return std::nullopt;
}
