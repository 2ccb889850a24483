#include "docgen/PictureCapture.h"

#include "core/FileOps.h"
#include "docgen/OfficeRun.h"
#include "core/ReportingProcedure.h"
#include "docgen/TempFolder.h"
#include "office/PictureHandOver.h"
#include "office/WordSurface.h"

#include <QBuffer>
#include <QImage>

namespace {

void SaveHandedOverPicture(const QString& path)
{
    const QImage picture = Word::PictureHandOver::take();
    if (picture.isNull())
        throw StepError(QStringLiteral("The word processor gave no picture of the document"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "BMP"))
        throw StepError(QStringLiteral("Cannot convert the document's picture to BMP"));
    FileOps::ReplaceFile(bytes, path);
}

} // namespace

bool RunPictureCapture(const QString& inFile)
{
    ReportingProcedure proc { QLatin1String(kCaptureProcedure) };
    Word::Application app;
    Word::Document doc;
    bool copied = false;
    bool written = false;

    // Whatever happens, the instance started here does not outlive the call.
    OfficeRun::InstanceGuard instance(app);

    // Each step runs only when the objects it works on exist, so one missing object is
    // reported once. Only a picture copied by this run is saved: the hand-over is emptied
    // first, and nothing is saved when the copy failed. The picture goes from the office
    // to the file inside the program; the user's clipboard is left as it was.
    OfficeRun::SkipAfterLostOffice(proc);
    proc.step(116, [&] { app = Word::CreateObject(QStringLiteral("Word.Application")); });
    if (app.isNothing())
        return false;
    proc.step(118, [&] { doc = app.Documents().Open(inFile); });
    if (!doc.isNothing()) {
        copied = proc.step(120, [&] {
            Word::PictureHandOver::clear();
            doc.Range().CopyAsPicture();
        });
        if (copied)
            written = proc.step(122, [&] {
                SaveHandedOverPicture(TempFolder() + QLatin1Char('/') + QLatin1String(kPictureFileName));
            });
        proc.step(
            124, [&] { app.ActiveDocument().Close(Word::Document::Named { Word::wdDoNotSaveChanges }); });
    }
    proc.step(126, [&] { app.quit(); });
    doc = Word::Document();
    app.release();
    return written;
}
