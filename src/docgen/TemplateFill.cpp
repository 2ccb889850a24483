#include "docgen/TemplateFill.h"

#include "core/FileOps.h"
#include "docgen/CheckBoxTicking.h"
#include "docgen/OfficeRun.h"

#include "core/Clock.h"
#include "docgen/PictureCapture.h"
#include "core/ReportingProcedure.h"
#include "docgen/TempFolder.h"
#include "docgen/TemplateResource.h"
#include "office/WordSurface.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <optional>
#include <set>
#include <unistd.h>

namespace {

constexpr int kNameDigits = 8;
// Far more than a folder ever holds of these names; only guards against a draw that
// can never succeed.
constexpr int kMaxNameDraws = 100000;
constexpr const char* kPictureLockName = "temp.bmp.lock";
// Longer than another program can hold the picture or the template copy: its office
// calls are bounded.
constexpr std::chrono::milliseconds kPictureLockWait { 90000 };

int DrawDigit()
{
    return std::clamp(int(Random::next() * 9), 0, 8) + 1;
}

QString TempFile(const QString& name)
{
    return TempFolder() + QLatin1Char('/') + name;
}

// Every placeholder of every story, then of every shape with text. A story or shape
// whose replacement fails is left out for the fields after: one broken header is one
// report, not one for each field.
void ReplacePlaceholders(ReportingProcedure& proc, NoticeWindows& windows, Word::Document& doc)
{
    std::set<int> brokenStories;
    proc.forRange(112, 148, 0, windows.fieldCount() - 1, [&](int i) {
        int story = -1;
        proc.forEach(
            114, 146, [&] { return doc.StoryRanges(); },
            [&](Word::Range& range) {
                ++story;
                if (brokenStories.count(story))
                    return;
                proc.step(118, [&] { range.Find().ClearFormatting(); });
                proc.step(120, [&] { range.Find().Replacement().ClearFormatting(); });
                Word::Find find;
                proc.step(122, [&] { find = range.Find(); });
                proc.step(124, [&] { find.Text(windows.fieldTag(i)); });
                proc.step(126, [&] { find.Replacement().Text(windows.fieldText(i)); });
                proc.step(128, [&] { find.Forward(true); });
                proc.step(130, [&] { find.Wrap(Word::wdFindContinue); });
                proc.step(132, [&] { find.Format(false); });
                proc.step(134, [&] { find.MatchCase(false); });
                proc.step(136, [&] { find.MatchWholeWord(false); });
                proc.step(138, [&] { find.MatchWildcards(false); });
                proc.step(140, [&] { find.MatchSoundsLike(false); });
                proc.step(142, [&] { find.MatchAllWordForms(false); });
                find = Word::Find();
                if (!proc.step(144, [&] { range.Find().Execute(Word::Find::Named { Word::wdReplaceAll }); })
                    && !range.isNothing())
                    brokenStories.insert(story);
            });
    });

    proc.forEach(
        150, 160, [&] { return doc.Shapes(); },
        [&](Word::Shape& shape) {
            proc.ifThen(
                152, [&] { return shape.TextFrame().HasText(); },
                [&] {
                    bool broken = false;
                    proc.forRange(154, 158, 0, windows.fieldCount() - 1, [&](int i) {
                        if (broken)
                            return;
                        broken = !proc.step(156, [&] {
                            const auto none = Word::Missing;
                            shape.TextFrame().TextRange().Find().Execute(windows.fieldTag(i), none, none, none,
                                none, none, none, none, none, windows.fieldText(i), Word::wdReplaceAll);
                        }) && !shape.isNothing();
                    });
                });
        });
}

// Draws "wbrenn" + eight digits 1-9 until the name is free in the temporary folder, and
// takes it. Returns whether the file was created here.
bool TakeDocumentName(ReportingProcedure& proc, QString& documentPath)
{
    bool taken = false;
    bool reserved = false;
    int draws = 0;
    do {
        QString name;
        proc.step(164, [&] { name = QStringLiteral("wbrenn"); });
        proc.forRange(166, 174, 1, kNameDigits, [&](int) {
            int digit = 0;
            proc.step(170, [&] { digit = DrawDigit(); });
            proc.step(172, [&] { name += QString::number(digit); });
        });
        proc.step(
            176, [&] { documentPath = TempFolder() + QLatin1Char('/') + name + QStringLiteral(".doc"); });
        taken = false;
        proc.step(178, [&] {
            if (++draws > kMaxNameDraws)
                throw StepError(QStringLiteral("No free name for the notice in %1").arg(TempFolder()));
            reserved = FileOps::Reserve(documentPath);
            taken = !reserved;
        });
    } while (taken);
    return reserved;
}

// What one making of the notice left: the saved notice and its picture.
struct Made
{
    bool saved = false;
    bool pictureWritten = false;
    QString documentPath;
};

// Step 110: the template copy at `path` opened read-only. A failure names the user's
// own file `userFile` (when there is one) rather than the copy in the temporary folder.
Word::Document OpenTemplate(Word::Application& app, const QString& path, const QString& userFile)
{
    try {
        return app.Documents().Open(path, Word::Missing, true);
    } catch (const Word::InstanceLost&) {
        throw;
    } catch (const Word::DocumentRefused& e) {
        // The office's words name the copy in the temporary folder: the user reads what
        // is wrong with the file they chose.
        if (userFile.isEmpty())
            throw;
        throw Word::AutomationError(Failure { QStringLiteral("use the template"), userFile, e.reason() });
    } catch (const Word::AutomationError& e) {
        if (userFile.isEmpty())
            throw;
        // "Cannot use the template FILE:" above the office's words.
        throw Word::AutomationError(
            Failure { QStringLiteral("use the template"), userFile, QString(), e.description() });
    }
}

// Steps 164 to 186: the filled document saved under a name of its own, closed, and the
// office let go; a name taken for a save that failed is given back.
void SaveAndClose(ReportingProcedure& proc, Word::Application& app, Word::Document& doc, Made& made)
{
    if (!doc.isNothing()) {
        const bool reserved = TakeDocumentName(proc, made.documentPath);
        made.saved = proc.step(180, [&] { doc.SaveAs(made.documentPath); });
        if (!made.saved && reserved) {
            ::unlink(QFile::encodeName(made.documentPath).constData());
            FileOps::RemoveOfficeLock(made.documentPath);
        }
    }
    if (!app.isNothing())
        proc.step(182, [&] { app.DisplayAlerts(false); });
    if (!doc.isNothing())
        proc.step(184, [&] { doc.Close(); });
    if (!app.isNothing())
        proc.step(186, [&] { app.quit(); });
    doc = Word::Document();
    app.release();
}

// Steps 100 to 198: the notice filled in an office, saved, and its picture made.
Made MakeNotice(ReportingProcedure& proc, NoticeWindows& windows, const QString& templateFile,
    std::optional<TempFileLock>& pictureLock)
{
    Made made;
    Word::Application app;
    Word::Document doc;
    NoticeTemplate source;
    QString templatePath;

    // An unexpected escape still ends the instance and gives the pointer back.
    OfficeRun::InstanceGuard instance(app);
    bool finished = false;
    const auto pointerBack = qScopeGuard([&] {
        if (finished)
            return;
        try {
            windows.setBusy(false);
        } catch (...) {
        }
    });

    // A step runs only when the objects it works on exist: a missing template copy,
    // office, document or saved notice is reported once, where it went missing.
    OfficeRun::SkipAfterLostOffice(proc);
    proc.step(100, [&] { windows.setBusy(true); });
    const bool haveBytes = proc.step(102, [&] { source = ReadNoticeTemplate(templateFile); });
    // A user's template keeps its kind of file in the copy's name.
    const QString copyName = haveBytes && !source.userFile.isEmpty()
        ? QStringLiteral("template.") + source.suffix
        : QLatin1String(kTemplateFileName);
    // From its write to its deletion the copy is this program's alone among the programs
    // that share the temporary folder: another one's step 194 cannot delete it under us.
    std::optional<TempFileLock> templateLock;
    const bool templateLocked = haveBytes && proc.step(104, [&] {
        templateLock.emplace(TempFile(copyName + QStringLiteral(".lock")), kPictureLockWait);
    });
    // Without a copy written by this run, whatever lies at the path is not opened.
    const bool templateWritten
        = templateLocked && proc.step(104, [&] { FileOps::WriteFile(source.bytes, TempFile(copyName)); });
    proc.step(106, [&] { app = Word::CreateObject(QStringLiteral("Word.Application")); });
    proc.step(108, [&] { templatePath = TempFile(copyName); });
    if (!app.isNothing() && templateWritten)
        proc.step(110, [&] { doc = OpenTemplate(app, templatePath, source.userFile); });

    if (!doc.isNothing()) {
        ReplacePlaceholders(proc, windows, doc);
        TickCheckBoxes(proc, windows, doc);
    }
    proc.step(162, [&] { windows.setBusy(false); });

    SaveAndClose(proc, app, doc, made);
    proc.setSkipping(false); // the office is done with; the cleanup needs none
    proc.ifThen(
        192, [&] { return templateLock && FileOps::IsPlainFile(templatePath); }, // only a copy of ours
        [&] { proc.step(194, [&] { FileOps::Delete(templatePath); }); });
    templateLock.reset();

    // From the picture's capture to its deletion, "temp.bmp" is this program's alone among
    // the programs that share the temporary folder.
    if (made.saved && windows.wantsPicture())
        proc.step(196, [&] {
            if (!pictureLock)
                pictureLock.emplace(TempFile(QLatin1String(kPictureLockName)), kPictureLockWait);
            made.pictureWritten = RunPictureCapture(made.documentPath);
        });
    proc.step(198, [&] { windows.setBusy(false); });
    finished = true;
    return made;
}

// Takes back what a making whose office died left: the saved notice and its picture.
void Discard(const Made& made)
{
    if (made.saved) {
        ::unlink(QFile::encodeName(made.documentPath).constData());
        FileOps::RemoveOfficeLock(made.documentPath);
    }
    if (made.pictureWritten)
        ::unlink(QFile::encodeName(TempFile(QLatin1String(kPictureFileName))).constData());
}

} // namespace

void RunTemplateFill(NoticeWindows& windows, const QString& templateFile)
{
    ReportingProcedure proc { QLatin1String(kFillProcedure) };
    std::optional<TempFileLock> pictureLock;

    // An office that dies under the fill or the capture (it crashed, or was killed) costs
    // the notice nothing: it is made again from the start on a fresh office, and only
    // what that second making meets is reported.
    Made made;
    {
        ReportHold hold(OfficeRun::OfficeDied);
        made = MakeNotice(proc, windows, templateFile, pictureLock);
        if (hold.marked()) {
            hold.drop();
            Discard(made);
            ReportingProcedure again { QLatin1String(kFillProcedure) };
            made = MakeNotice(again, windows, templateFile, pictureLock);
        } else {
            hold.show();
        }
    }
    if (!made.saved)
        return; // the main window stays

    const QString documentPath = made.documentPath;
    const bool pictureShown = made.pictureWritten
        && proc.step(200, [&] { windows.showPicture(TempFile(QLatin1String(kPictureFileName))); });
    if (!pictureShown)
        proc.step(200, [&] { windows.showBlankPicture(); });
    proc.step(202, [&] { windows.handOverNotice(documentPath); });
    proc.step(204, [&] { windows.showPreview(); });
    proc.step(206, [&] { windows.hideMainWindow(); });
    if (made.pictureWritten)
        proc.step(208, [&] { FileOps::Delete(TempFile(QLatin1String(kPictureFileName))); });
}
