/*
 * Runs the template fill end to end against the FakeWord office and a RecordingHost that records
 * what the fill asks of the main and preview windows. MessageRecorder collects the error reports.
 * Each test gets a fresh temp folder from init, and cleanup clears the variable, the Random source
 * and the folder. FakeWord can be told to fail at, or lose its instance at, the n-th call of a
 * named member, or to keep failing replacement in one story or shape. The tests then compare the
 * reports, reduced by Lines to procedure and line, along with the window events, the busy pointer,
 * the office instance counts and the files left in the folder.
 */
#include "core/Clock.h"
#include "core/FileOps.h"
#include "FakeWord.h"
#include "docgen/PictureCapture.h"
#include "core/StepError.h"
#include "docgen/TemplateFill.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Indexed by field number: fieldTag(i) returns kTags[i], so this order is the order in which the
// fill replaces placeholders.
const QStringList kTags { "[EmployeeName]", "[Manager]", "[Department]", "[Infraction]", "[Improvement]",
    "[Consequences]", "[JobTitle]", "[CurrentDate]", "[EmployeeID]" };
const QStringList kSample { "Ada Lovelace", "Charles Babbage", "Engines", "Late", "Be early", "Dismissal",
    "Analyst", "10/24/2013", "E-1815" };

// The main and preview windows as the fill sees them.
class RecordingHost : public NoticeWindows
{
public:
    QStringList texts = kSample;
    // setBusy(true) appends 11 and setBusy(false) appends 0, so the list shows every change of the
    // pointer.
    QList<int> pointers; // 11 busy, 0 default
    QStringList events;
    QString wordFile;
    QImage picture;
    bool failLoad = false;

    QString fieldTag(int field) const override { return kTags.at(field); }
    QString fieldText(int field) const override { return texts.at(field); }
    void setBusy(bool busy) override { pointers << (busy ? 11 : 0); }
    // Loads the picture itself and throws StepError when failLoad is set or the file is not a
    // readable image, so the fill's handling of a bad picture can be driven.
    void showPicture(const QString& file) override
    {
        events << "showPicture";
        const QImage loaded(file);
        if (failLoad || loaded.isNull())
            throw StepError("Invalid picture");
        picture = loaded;
    }
    void showBlankPicture() override
    {
        events << "showBlankPicture";
        picture = QImage();
    }
    void handOverNotice(const QString& path) override
    {
        events << "handOverNotice";
        wordFile = path;
    }
    void showPreview() override { events << "showPreview"; }
    void hideMainWindow() override { events << "hideMainWindow"; }
};

// "PushButton6_Click 124" for each report: the procedure and the line it names.
QStringList Lines(const QStringList& reports)
{
    // Captures the procedure name and the number that a report ends with. Reports that do not
    // match are kept whole, so an unexpected report appears in full in a failed comparison.
    static const QRegularExpression re(
        R"(\r\nin (?:Marlowick11/7/201310/24/2013|Fennrow)\.Form1\.(\w+) at line (\d+)\r\r)");
    QStringList out;
    for (const auto& r : reports) {
        const auto m = re.match(r);
        out << (m.hasMatch() ? m.captured(1) + ' ' + m.captured(2) : r);
    }
    return out;
}

// Builds the reduced form of the fill procedure's reports. For example, {124} gives
// "PushButton6_Click 124".
QStringList FillLines(std::initializer_list<int> lines)
{
    QStringList out;
    for (int line : lines)
        out << QStringLiteral("PushButton6_Click %1").arg(line);
    return out;
}

// The event order of a successful run: the picture is shown before the notice is handed over, then
// the preview opens and the main window hides.
const QStringList kPreviewShown { "showPicture", "handOverNotice", "showPreview", "hideMainWindow" };

} // namespace

class TestTemplateFill : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_temp;

    // Includes hidden and system entries, so lock files and dotfiles left by a run also count.
    QStringList Entries() const
    {
        return QDir(m_temp->path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString TempPath(const QString& name) const { return m_temp->path() + '/' + name; }

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        qputenv("temp", QFile::encodeName(m_temp->path()));
        // Gives the clipboard known text so a test can check that the picture capture leaves the
        // user's clipboard as it was.
        QGuiApplication::clipboard()->setText(QStringLiteral("copied by the user"));
    }

    void cleanup()
    {
        qunsetenv("temp");
        // Resets the draw source that nameDrawing replaces, so later tests draw names normally.
        Random::setSource(nullptr);
        m_temp.reset();
    }

    void replacesEveryPlaceholder_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("mainStory");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("shape");

        QTest::addRow("sample data")
            << kSample
            << "Name: Ada Lovelace; Date: 10/24/2013; ID: E-1815; Job: Analyst; Manager: Charles Babbage; "
               "Department: Engines; Infraction: Late; Improvement: Be early; Consequences: Dismissal"
            << "Footer Analyst"
            << "Prepared by Charles Babbage";
        QTest::addRow("all fields empty") << QStringList(9, QString())
                                          << "Name: ; Date: ; ID: ; Job: ; Manager: ; Department: ; "
                                             "Infraction: ; Improvement: ; Consequences: "
                                          << "Footer "
                                          << "Prepared by ";

        QStringList higher = kSample;
        // The first field's text contains the second field's placeholder. Replacements run in
        // field order, so [Manager] is still replaced after being inserted and becomes the
        // manager's name.
        higher[0] = "Ada, see [Manager]";
        QTest::addRow("placeholder of a higher field is replaced")
            << higher
            << "Name: Ada, see Charles Babbage; Date: 10/24/2013; ID: E-1815; Job: Analyst; Manager: Charles "
               "Babbage; Department: Engines; Infraction: Late; Improvement: Be early; Consequences: "
               "Dismissal"
            << "Footer Analyst"
            << "Prepared by Charles Babbage";

        QStringList lower = kSample;
        // The last field's text contains the first placeholder (in other case). The first field's
        // replacement has already run when it is inserted, so it stays literal.
        lower[8] = "[employeename]-7";
        QTest::addRow("placeholder of a lower field is kept")
            << lower
            << "Name: Ada Lovelace; Date: 10/24/2013; ID: [employeename]-7; Job: Analyst; Manager: Charles "
               "Babbage; Department: Engines; Infraction: Late; Improvement: Be early; Consequences: "
               "Dismissal"
            << "Footer Analyst"
            << "Prepared by Charles Babbage";
    }

    void replacesEveryPlaceholder()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, mainStory);
        QFETCH(QString, footer);
        QFETCH(QString, shape);
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        host.texts = texts;

        RunTemplateFill(host);

        QCOMPARE(messages.reports(), QStringList());
        const FakeContent notice = FakeContent::fromFile(host.wordFile);
        QCOMPARE(notice.stories, QStringList({ mainStory, footer }));
        // Three shapes: one with placeholders, one without text that stays empty, and the company
        // text box, which is left unchanged.
        QCOMPARE(notice.shapes, QStringList({ shape, QString(), "Company Name" }));
    }

    void filesAndWindowsOfARun()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(messages.reports(), QStringList());
        QCOMPARE(host.events, kPreviewShown);
        // One busy pointer followed by two resets to the default pointer.
        QCOMPARE(host.pointers, QList<int>({ 11, 0, 0 }));
        // Only the notice stays: the template copy and the picture are gone.
        const QStringList left = Entries();
        QCOMPARE(left.size(), 1);
        // The notice is named with eight digits from 1 to 9. The template copy and temp.bmp must
        // already be deleted.
        QVERIFY2(QRegularExpression("^wbrenn[1-9]{8}\\.doc$").match(left.first()).hasMatch(),
            qPrintable(left.first()));
        QCOMPARE(host.wordFile, TempPath(left.first()));
        QCOMPARE(host.picture.convertToFormat(QImage::Format_RGB32), word.lastPicture);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied by the user"));
        // One instance to fill, one to capture; both ended. The template opens read-only.
        QCOMPARE(word.created, 2);
        QCOMPARE(word.quits, 2);
        QCOMPARE(word.live, 0);
        // The template opens read-only. The capture's second open passes no read-only argument, so
        // it is recorded as nullopt.
        QCOMPARE(word.openReadOnly, QList<std::optional<bool>>({ true, std::nullopt }));
    }

    // Another program on the same temporary folder cannot touch "temp.bmp" from its capture
    // to its deletion: this run waits while the other holds it, and holds it in turn.
    void pictureIsExclusiveBetweenPrograms()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        const QByteArray lockFile = QFile::encodeName(TempPath(QStringLiteral("temp.bmp.lock")));
        // Opens a new descriptor and tries a non-blocking exclusive flock. This fails with
        // EWOULDBLOCK only while another open file holds the lock on the file currently at that
        // path.
        auto lockedElsewhere = [&] {
            const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
            return locked;
        };
        std::atomic<bool> released { false };
        bool capturedAfterRelease = false;
        bool heldWhileCapturing = false;
        // Samples both flags at the moment of capture, which is the span the lock must cover.
        word.onCall = [&](const QString& member) {
            if (member != QLatin1String("Range.CopyAsPicture"))
                return;
            capturedAfterRelease = released;
            heldWhileCapturing = lockedElsewhere();
        };

        // The test holds the lock first. The release thread unlinks the lock file before closing
        // it after 300 ms. A run that kept waiting on the old, now nameless file would not be seen
        // by lockedElsewhere, which opens by path. So heldWhileCapturing also requires the run to
        // lock the file that actually sits at the path.
        const int other = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0 && ::flock(other, LOCK_EX) == 0);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::unlink(lockFile.constData());
            released = true;
            ::close(other);
        });
        RunTemplateFill(host);
        release.join();

        QCOMPARE(messages.reports(), QStringList());
        QCOMPARE(host.picture.size(), word.pictureSize);
        QVERIFY(capturedAfterRelease);
        QVERIFY(heldWhileCapturing);
        QCOMPARE(Entries().size(), 1); // the notice; the lock file is gone
    }

    void earlierTemplateCopyIsOverwritten()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        // A 100000-byte earlier copy must be replaced, not appended to or rejected.
        FileOps::WriteFile(QByteArray(100000, 'x'), TempPath("template.dot"));

        RunTemplateFill(host);

        QCOMPARE(messages.reports(), QStringList());
        QCOMPARE(host.events, kPreviewShown);
    }

    // A run that cannot lock the template copy reports it at 104, writes no copy and
    // leaves the copy that another program is using where it is.
    void unlockableCopyLeavesAnotherProgramsCopy()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        // A directory at the lock path cannot be opened for locking. The run must stop before
        // writing the copy or opening the office.
        QVERIFY(QDir().mkdir(TempPath("template.dot.lock"))); // cannot be opened as a lock
        FileOps::WriteFile("another program's copy", TempPath("template.dot"));

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()).first(), QStringLiteral("PushButton6_Click 104"));
        QFile copy(TempPath("template.dot"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("another program's copy"));
        QCOMPARE(word.count("Documents.Open"), 0);
    }

    void failingStepIsReportedAndRunGoesOn_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("call");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("pictureShown");

        // The call column picks which call of the member fails. For example, CreateObject call 2
        // is the capture's instance, since call 1 creates the filling instance.
        QTest::addRow("find text at 124") << "Find.Text" << 1 << FillLines({ 124 }) << true;
        QTest::addRow("shape HasText at 152") << "TextFrame.HasText" << 1 << FillLines({ 152 }) << true;
        QTest::addRow("story collection at 114")
            << "Document.StoryRanges" << 1
            << FillLines({ 114, 118, 120, 122, 124, 126, 128, 130, 132, 134, 136, 138, 140, 142, 144, 146 })
            << true;
        QTest::addRow("shape collection at 150")
            << "Document.Shapes" << 1
            << FillLines({ 150, 152, 156, 156, 156, 156, 156, 156, 156, 156, 156, 160 }) << true;
        QTest::addRow("DisplayAlerts at 182")
            << "Application.DisplayAlerts" << 1 << FillLines({ 182 }) << true;
        QTest::addRow("close at 184") << "Document.Close" << 1 << FillLines({ 184 }) << true;
        QTest::addRow("quit at 186") << "Application.quit" << 1 << FillLines({ 186 }) << true;
        QTest::addRow("capture without office")
            << "CreateObject" << 2 << QStringList { "SaveDocAsJPG 116" } << false;
        QTest::addRow("capture cannot open")
            << "Documents.Open" << 2 << QStringList { "SaveDocAsJPG 118" } << false;
        QTest::addRow("capture cannot copy")
            << "Range.CopyAsPicture" << 1 << QStringList { "SaveDocAsJPG 120" } << false;
        QTest::addRow("capture cannot close")
            << "Application.ActiveDocument" << 1 << QStringList { "SaveDocAsJPG 124" } << true;
    }

    // Every row still ends with the preview shown, the main window hidden, the saved notice as the
    // only file, no live office instance and the default pointer.
    void failingStepIsReportedAndRunGoesOn()
    {
        QFETCH(QString, member);
        QFETCH(int, call);
        QFETCH(QStringList, lines);
        QFETCH(bool, pictureShown);
        FakeWord word;
        word.failAt(member, call);
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), lines);
        QVERIFY(host.events.contains("showPreview"));
        QVERIFY(host.events.contains("hideMainWindow"));
        // Capture failures before the picture exists show the blank picture instead. A failure
        // only while closing the capture still shows it.
        QCOMPARE(host.events.contains("showPicture"), pictureShown);
        QCOMPARE(host.events.contains("showBlankPicture"), !pictureShown);
        QVERIFY(FileOps::Exists(host.wordFile));
        QCOMPARE(Entries(), QStringList { QFileInfo(host.wordFile).fileName() });
        QCOMPARE(word.live, 0);
        QCOMPARE(host.pointers.last(), 0);
    }

    void shapeWhoseHasTextFailsIsStillFilled()
    {
        FakeWord word;
        word.failAt("TextFrame.HasText", 1);
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), FillLines({ 152 }));
        // Even though HasText failed on the first shape, that shape's placeholder is still
        // replaced.
        QCOMPARE(FakeContent::fromFile(host.wordFile).shapes.first(), "Prepared by Charles Babbage");
    }

    void unreadablePictureStillShowsPreview()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        host.failLoad = true;

        RunTemplateFill(host);

        // showPicture throws, so the fill reports the failure, shows a blank picture and continues
        // to the preview.
        QCOMPARE(Lines(messages.reports()), FillLines({ 200 }));
        QCOMPARE(host.events,
            QStringList({ "showPicture", "showBlankPicture", "handOverNotice", "showPreview", "hideMainWindow" }));
        QCOMPARE(Entries(), QStringList { QFileInfo(host.wordFile).fileName() });
    }

    void runWithoutObjectStaysOnMainWindow_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("quits");

        // Quits is 0 when no instance was created and 1 otherwise. In each case no window event
        // fires and no file is left behind.
        QTest::addRow("office absent") << "CreateObject" << 106 << 0;
        QTest::addRow("template does not open") << "Documents.Open" << 110 << 1;
        QTest::addRow("notice not saved") << "Document.SaveAs" << 180 << 1;
    }

    void runWithoutObjectStaysOnMainWindow()
    {
        QFETCH(QString, member);
        QFETCH(int, line);
        QFETCH(int, quits);
        FakeWord word;
        word.failAt(member);
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), FillLines({ line }));
        QCOMPARE(host.events, QStringList());
        QCOMPARE(host.pointers, QList<int>({ 11, 0, 0 }));
        QCOMPARE(word.quits, quits);
        QCOMPARE(word.live, 0);
        QCOMPARE(Entries(), QStringList());
    }

    // An office that dies or is stopped for hanging: one report, no cascade, no
    // instance left; the preview only when the notice was saved.
    void lostOfficeIsReportedOnce_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<bool>("previewShown");
        // The preview appears only in rows where the notice was already saved before the office
        // was lost.
        QTest::addRow("while filling") << "Find.Execute" << FillLines({ 144 }) << false;
        QTest::addRow("while looking at shapes") << "Document.Shapes" << FillLines({ 150 }) << false;
        QTest::addRow("while saving") << "Document.SaveAs" << FillLines({ 180 }) << false;
        QTest::addRow("while closing, saved") << "Document.Close" << FillLines({ 184 }) << true;
        QTest::addRow("while capturing") << "Range.CopyAsPicture" << QStringList { "SaveDocAsJPG 120" } << true;
    }
    void lostOfficeIsReportedOnce()
    {
        QFETCH(QString, member);
        QFETCH(QStringList, reports);
        QFETCH(bool, previewShown);
        FakeWord word;
        word.loseAt(member);
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), reports);
        QCOMPARE(host.events.contains("showPreview"), previewShown);
        QCOMPARE(host.pointers.last(), 0);
        QCOMPARE(word.live, 0);
        if (previewShown)
            QCOMPARE(Entries(), QStringList { QFileInfo(host.wordFile).fileName() });
        else
            QCOMPARE(Entries(), QStringList());
    }

    // A story or shape whose replacement keeps failing is one fault: it is reported once
    // and left out for the fields after it; the other stories and shapes are filled.
    void brokenStoryOrShapeIsReportedOnce_data()
    {
        QTest::addColumn<QString>("broken"); // the text the broken story or shape starts with
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<int>("executes"); // calls of Find.Execute in all
        // Nine fields in two stories, then in the two shapes that hold text.
        QTest::addRow("footer") << "Footer" << FillLines({ 144 }) << 9 + 1 + 18;
        QTest::addRow("shape") << "Prepared by" << FillLines({ 156 }) << 18 + 1 + 9;
    }
    void brokenStoryOrShapeIsReportedOnce()
    {
        QFETCH(QString, broken);
        QFETCH(QStringList, reports);
        QFETCH(int, executes);
        FakeWord word;
        word.brokenText = broken;
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), reports);
        QCOMPARE(word.count("Find.Execute"), executes);
        QCOMPARE(host.events, kPreviewShown);
        const FakeContent notice = FakeContent::fromFile(host.wordFile);
        QVERIFY(notice.stories.first().startsWith("Name: Ada Lovelace;"));
        QCOMPARE(notice.shapes.last(), "Company Name");
    }

    // An office that dies under the fill or the capture: the notice is made again from
    // the start on a fresh office, and only a second death is reported, once.
    void diedOfficeMakesTheNoticeAgain_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("secondCall"); // the call of `member` in the second making
        QTest::addColumn<QStringList>("reports"); // after a second death
        QTest::addColumn<bool>("previewShown"); // after a second death
        QTest::addRow("while filling") << "Find.Execute" << 2 << FillLines({ 144 }) << false;
        QTest::addRow("while opening") << "Documents.Open" << 2 << FillLines({ 110 }) << false;
        QTest::addRow("while saving") << "Document.SaveAs" << 2 << FillLines({ 180 }) << false;
        QTest::addRow("while capturing") << "Range.CopyAsPicture" << 2 << QStringList { "SaveDocAsJPG 120" } << true;
    }
    void diedOfficeMakesTheNoticeAgain()
    {
        QFETCH(QString, member);
        QFETCH(int, secondCall);
        QFETCH(QStringList, reports);
        QFETCH(bool, previewShown);
        // Each pass makes a new FakeWord in the same folder. One death is retried silently, while
        // a second death in the retry is reported.
        for (int deaths : { 1, 2 }) {
            FakeWord word;
            // The "killed by signal" wording marks a crash that is retried. The stoppedOffice test
            // uses a timeout description instead, which must not be retried.
            word.lossDescription = "The office was killed by signal 6 during " + member.section('.', 1);
            word.lossesDie = true;
            word.loseAt(member);
            if (deaths == 2)
                word.loseAt(member, secondCall);
            MessageRecorder messages;
            RecordingHost host;

            RunTemplateFill(host);

            // Two busy pointers show that the notice was made twice, once per office.
            QCOMPARE(host.pointers.count(11), 2); // made twice
            QCOMPARE(host.pointers.last(), 0);
            QCOMPARE(word.live, 0);
            if (deaths == 1) {
                QCOMPARE(messages.reports(), QStringList());
                QCOMPARE(host.events, kPreviewShown);
                QCOMPARE(FakeContent::fromFile(host.wordFile).stories.last(), "Footer Analyst");
                QCOMPARE(Entries(), QStringList { QFileInfo(host.wordFile).fileName() });
                // The notice is removed so the second pass starts from an empty folder and its
                // Entries check sees only that pass's files.
                QFile::remove(host.wordFile);
            } else {
                QCOMPARE(Lines(messages.reports()), reports);
                QCOMPARE(host.events.contains("showPreview"), previewShown);
                if (previewShown)
                    QFile::remove(host.wordFile);
                QCOMPARE(Entries(), QStringList());
            }
        }
    }

    // An office that stopped answering was ended for it: that is reported, not tried again.
    void stoppedOfficeIsNotTriedAgain()
    {
        FakeWord word;
        word.lossDescription = "The office did not answer Execute within 60 seconds and was ended";
        word.loseAt("Find.Execute");
        MessageRecorder messages;
        RecordingHost host;

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), FillLines({ 144 }));
        // A single busy pointer shows that the fill was not started again after the office was
        // ended.
        QCOMPARE(host.pointers.count(11), 1);
    }

    void linkAtTemplatePathIsNotFollowed()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.path() + "/victim.txt";
        FileOps::WriteFile("{\"stories\": [\"planted\"]}", victim);
        // A link at the template copy's path is refused. The run reports at 104, writes nothing
        // through the link and never opens the office.
        QVERIFY(QFile::link(victim, TempPath("template.dot")));

        RunTemplateFill(host);

        QCOMPARE(Lines(messages.reports()), FillLines({ 104 }));
        QFile planted(victim);
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("{\"stories\": [\"planted\"]}"));
        QCOMPARE(word.count("Documents.Open"), 0);
        QCOMPARE(host.events, QStringList());
        QCOMPARE(word.live, 0);
    }

    void missingTemplateResource()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        // Unregisters the embedded template, then registers it again before any QCOMPARE, so a
        // failing compare cannot leave the resource missing for later tests.
        Q_CLEANUP_RESOURCE(fake_template);

        RunTemplateFill(host);

        Q_INIT_RESOURCE(fake_template);
        QCOMPARE(Lines(messages.reports()), FillLines({ 102 }));
        QCOMPARE(host.events, QStringList());
        QCOMPARE(word.live, 0);
        QCOMPARE(Entries(), QStringList());
    }

    void nameDrawing_data()
    {
        QTest::addColumn<QList<double>>("draws");
        QTest::addColumn<QString>("taken"); // "", "file" or "link": what holds the first name
        QTest::addColumn<QString>("name");

        const QList<double> ones(8, 0.0);
        const QList<double> nines(8, 0.99999999);
        const QList<double> fives(8, 0.5);
        QTest::addRow("lowest draws give 1") << ones << ""
                                             << "wbrenn11111111.doc";
        QTest::addRow("highest draws give 9") << nines << ""
                                              << "wbrenn99999999.doc";
        // Each draw is chosen to give the next digit. For example, 0.0 gives 1, 0.34 gives 4 and
        // 0.99999999 gives 9.
        QTest::addRow("each digit") << QList<double> { 0.0, 0.12, 0.23, 0.34, 0.45, 0.56, 0.67, 0.78 } << ""
                                    << "wbrenn12345678.doc";
        // Sixteen draws: the first eight give a name that is already taken by a file or a dangling
        // link, so eight fives are drawn for the next name.
        QTest::addRow("name of an earlier notice is drawn again") << ones + fives << "file"
                                                                  << "wbrenn55555555.doc";
        QTest::addRow("name held by a link is drawn again") << ones + fives << "link"
                                                            << "wbrenn55555555.doc";
    }

    void nameDrawing()
    {
        QFETCH(QList<double>, draws);
        QFETCH(QString, taken);
        QFETCH(QString, name);
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        int next = 0;
        // Wraps with a modulo so a run never runs out of draws. The later check next ==
        // draws.size() confirms exactly one name per eight draws.
        Random::setSource([&] { return draws.at(next++ % draws.size()); });
        const QString first = TempPath("wbrenn11111111.doc");
        if (taken == "file")
            FileOps::WriteFile("earlier notice", first);
        else if (taken == "link")
            QVERIFY(QFile::link(TempPath("nowhere"), first));

        RunTemplateFill(host);

        QCOMPARE(messages.reports(), QStringList());
        QCOMPARE(host.wordFile, TempPath(name));
        QCOMPARE(next, draws.size());
        if (taken == "file") {
            QFile earlier(first);
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("earlier notice"));
        }
    }

    void runWithoutTempVariable()
    {
        FakeWord word;
        MessageRecorder messages;
        RecordingHost host;
        QTemporaryDir runtime;
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("temp");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        RunTemplateFill(host);

        // The runtime variable is restored before any QCOMPARE, because a failing compare returns
        // from the test at once.
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(messages.reports(), QStringList());
        const QString folder = runtime.path() + "/brindlemark";
        QCOMPARE(QFileInfo(host.wordFile).path(), folder);
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        // Masks the type bits so only the permission bits must equal 0700.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { QFileInfo(host.wordFile).fileName() });
    }
};

QTEST_MAIN(TestTemplateFill)
#include "TestTemplateFill.moc"
