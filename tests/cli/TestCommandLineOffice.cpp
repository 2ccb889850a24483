/*
 * Tests the command-line program against a real office: single notices in each format, CSV and
 * spreadsheet batches, and runs that are interrupted, have a worker or office killed, or are given
 * bad input. Each test runs the program through CliRunner, either waiting for the result or
 * starting it and signalling it, or its offices or workers, which are found through /proc. Output
 * is read back with independent readers: Poppler for PDF, unzipped XML for docx and odt, and
 * OfficeTest::documentText for doc. m_cli and m_out are shared by every slot, so each test works
 * in its own subfolder or removes its files, and nearly every test ends by checking that tmp is
 * empty. The expected exit codes are 0 for success, 1 when some rows fail, 2 for a usage error and
 * 128 plus the signal number after an interruption.
 */
#include "CliRun.h"
#include "OfficeTest.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <poppler-qt6.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Values that a careless fill or export would break.
const QStringList kSet { "EmployeeName=Zoë O'Hara, Jr.", "Manager=\"Big\" Al & <Co>",
    "Department=Ünits, Æsir", "Infraction=First line\nSecond line", "JobTitle=Analyst" };
// What each value must read as in the output: the pieces either side of its line break.
const QStringList kExpected { "Zoë O'Hara, Jr.", "\"Big\" Al & <Co>", "Ünits, Æsir", "First line",
    "Second line", "Analyst" };

using OfficeTest::readFile;

// Takes one member out of a zip package and keeps only the text of its XML.
QString Unzipped(const QString& archive, const QString& member)
{
    return OfficeTest::xmlText(OfficeTest::unzipped(archive, member));
}

// Returns all the text of a PDF; a file Poppler cannot load gives an empty string, because the
// loop checks doc before it reads any page.
QString PdfText(const QString& path)
{
    // The document is owned here and freed when the function returns.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    QString text;
    // An empty QRectF asks Poppler for the text of the whole page.
    for (int i = 0; doc && i < doc->numPages(); ++i)
        text += doc->page(i)->text(QRectF());
    return text;
}

// The text an independent reader finds in a notice of any format.
QString ReadBack(const QString& path)
{
    // The suffix is compared as written, so "PDF" in capitals and "rtf" both fall through to an
    // empty result; rtf is checked on its own by the caller.
    const QString ext = QFileInfo(path).suffix();
    if (ext == "doc")
        return OfficeTest::documentText(path);
    if (ext == "docx")
        return Unzipped(path, "word/document.xml");
    if (ext == "odt")
        return Unzipped(path, "content.xml");
    if (ext == "pdf")
        return PdfText(path);
    return {};
}

// The batch's worker process below `coordinator`, or 0.
qint64 WorkerOf(qint64 coordinator)
{
    // Scans every numeric entry in /proc. A non-process entry, or a process that has already
    // ended, reads as empty and cannot match.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(entry));
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // The command name in stat sits in parentheses and may hold spaces or ')', so parsing
        // starts two characters after the last ')'. For "123 (a b) S 45 ..." that leaves "S 45
        // ...", so fields[0] is the state and fields[1] is the parent pid 45.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Returns the first worker found whose parent is the coordinator; with --jobs 1 there is
        // only one.
        if (cmdline.contains("__worker") && fields.size() > 1 && fields[1].toLongLong() == coordinator)
            return entry.toLongLong();
    }
    return 0;
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opened and every byte was written; the QFile closes when it goes out
    // of scope.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The command line against a real office: one notice in each format, and batches.
class TestCommandLineOffice : public QObject
{
    Q_OBJECT

    CliRunner m_cli;
    // Shared by all slots, so files persist from one test to the next unless a test removes them.
    QTemporaryDir m_out;

    // Sorted by name so comparisons are stable, and hidden entries are included so a staged
    // dot-file would make a comparison fail.
    QStringList outFiles(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void oneNoticeInEachFormat_data()
    {
        QTest::addColumn<QString>("ext");
        // One data row per output format, named by its extension.
        for (const char* ext : { "doc", "docx", "odt", "pdf", "rtf" })
            QTest::addRow("%s", ext) << QString::fromLatin1(ext);
    }
    void oneNoticeInEachFormat()
    {
        QFETCH(QString, ext);
        const QString target = m_out.filePath("notice." + ext);
        QStringList args { "fill", "--output", target };
        // Each kSet entry becomes a "--set NAME=VALUE" pair.
        for (const QString& s : kSet)
            args << "--set" << s;
        const CliResult r = m_cli.run(args);
        // On failure the program's stderr is shown.
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(target).size() > 0);

        // No independent RTF reader is used, so RTF is only checked for its header and a plain
        // ASCII value.
        if (ext == "rtf") {
            const QByteArray rtf = readFile(target);
            QVERIFY(rtf.startsWith("{\\rtf1"));
            QVERIFY(rtf.contains("Analyst"));
        } else {
            const QString text = ReadBack(target);
            for (const QString& value : kExpected)
                QVERIFY2(text.contains(value), qPrintable(value + " not in:\n" + text));
            // [Improvement] and [EmployeeID] are never set, so their absence shows that unset
            // placeholders are cleared as well as the set ones.
            for (const char* tag : { "[EmployeeName]", "[Improvement]", "[EmployeeID]" })
                QVERIFY2(!text.contains(QLatin1String(tag)), tag);
        }
        // Only the notice itself may be there: no staged or temporary file beside it.
        QCOMPARE(outFiles(m_out.path()), QStringList { "notice." + ext });
        QVERIFY(m_cli.leftovers().isEmpty());

        // The usual mode (0666 less the umask), not a temporary file's 0600; a shared file
        // replaced with --force stays shared.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        // mask holds the test process's umask, read just above by setting 022 and restoring the
        // old value; the launched program inherits that umask.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // With a mask of 022 the expected mode is 0666 & ~022 = 0644.
        QCOMPARE(st.st_mode & 0777, mode_t(0666 & ~mask));
        // Making the file 0664 and replacing it with --force checks that the new file keeps the
        // old one's mode instead of the default.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0664), 0);
        QCOMPARE(m_cli.run(args + QStringList { "--force" }).code, 0);
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0664));
        QFile::remove(target);
    }

    void batchFromCsv()
    {
        // The batch writes into its own subfolder, apart from the single notices.
        const QString folder = m_out.filePath("batch");
        QDir().mkpath(folder);
        // Byte-order mark, CRLF, a quoted comma and quotes, a line break in a value, a
        // column in other case, the same name twice, a missing column and an empty name.
        const QByteArray csv = "\xEF\xBB\xBF" "employeename,MANAGER,Infraction\r\n"
                               "\"Smith, John\",\"Al \"\"Boss\"\" Ray\",\"Late\r\nagain\"\r\n"
                               "Ann Lee,Bo,Noise\r\n"
                               "Ann Lee,Cy,Mess\r\n"
                               "Zoë Ærø,Di,Rude\r\n"
                               ",Ed,Nameless\r\n";
        // The raw bytes are written as they are, so the byte-order mark and the CRLFs reach the
        // program unchanged.
        QFile data(m_out.filePath("rows.csv"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(csv);
        data.close();
        // The output of the fourth row exists already.
        const QString taken = folder + "/004-Zoë-Ærø.doc";
        // A file already holding the name that the Zoë row would produce, so that one row must
        // fail without --force.
        QFile existing(taken);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();

        // Two workers with progress lines on stderr; exit code 1 means the batch ran but at least
        // one row failed.
        CliResult r = m_cli.run({ "fill", "--data", data.fileName(), "--output", folder, "--jobs", "2", "--progress" });
        QCOMPARE(r.code, 1);
        // Only lines starting "brindlemark: " are kept, which drops the progress and summary
        // lines.
        const QStringList failures = r.err.split('\n').filter(QRegularExpression("^brindlemark: "));
        QCOMPARE(failures,
            QStringList { "brindlemark: row 6 (004-Zoë-Ærø.doc): cannot write: it already exists (--force "
                          "replaces it)" });
        // The counter can be any single digit, because with two jobs Smith's row need not finish
        // first.
        QVERIFY2(r.err.contains(QRegularExpression("\\[\\d/5\\] 001-Smith-John\\.doc")), qPrintable(r.err));
        // Five records, one of them refused.
        QVERIFY2(r.err.contains("4 of 5 notices written in"), qPrintable(r.err));

        // Both Ann Lee rows get their own numbered file; the empty name gives just "005.doc"; 004
        // is the file created before the run.
        QCOMPARE(outFiles(folder),
            QStringList({ "001-Smith-John.doc", "002-Ann-Lee.doc", "003-Ann-Lee.doc", "004-Zoë-Ærø.doc", "005.doc" }));
        // The refused row did not touch the existing file.
        QCOMPARE(readFile(taken), QByteArray("keep me"));
        // The quoted fields must come out decoded: the comma stays inside the value, doubled
        // quotes become one, and the CRLF inside quotes becomes a line break between "Late" and
        // "again".
        const QString first = OfficeTest::documentText(folder + "/001-Smith-John.doc");
        for (const char* v : { "Smith, John", "Al \"Boss\" Ray", "Late", "again" })
            QVERIFY2(first.contains(QString::fromUtf8(v)), qPrintable(first));
        // The second Ann Lee row carries its own value, not the first one's.
        QVERIFY(OfficeTest::documentText(folder + "/003-Ann-Lee.doc").contains("Mess"));
        // The nameless row is still written, under its number alone.
        QVERIFY(OfficeTest::documentText(folder + "/005.doc").contains("Nameless"));
        QVERIFY(m_cli.leftovers().isEmpty());

        // With --force the row is written over the old file, to PDF this time as well.
        r = m_cli.run({ "fill", "--data", data.fileName(), "--output", folder, "--force" });
        // With --force every row succeeds, including the one that was refused before.
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The old bytes are gone: the file now holds that row's value.
        QVERIFY(OfficeTest::documentText(taken).contains("Rude"));
        // Two complete batches must leave nothing in tmp.
        QVERIFY(m_cli.leftovers().isEmpty());
    }

    // The built-in template converted, placeholders and all.
    void exportsTheTemplateConverted()
    {
        // export-template writes the built-in template in the format the file name asks for.
        const QString target = m_out.filePath("letterhead.odt");
        const CliResult r = m_cli.run({ "export-template", target });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // In an ODT the body text is in content.xml; the placeholders must survive the export
        // unfilled.
        const QString text = Unzipped(target, "content.xml");
        for (const char* piece : { "Employee Warning Notice", "[EmployeeName]", "[Consequences]" })
            QVERIFY2(text.contains(QLatin1String(piece)), piece);

        // Filled as the template of a notice.
        const QString notice = m_out.filePath("from-template.doc");
        // The key is given in lower case, so this checks that names match [EmployeeID] regardless
        // of case, as the CSV header "employeename" does above.
        const CliResult filled = m_cli.run({ "fill", "--output", notice, "--template", target, "--set", "employeeid=E-77" });
        QVERIFY2(filled.code == 0, qPrintable(filled.err));
        const QString noticeText = OfficeTest::documentText(notice);
        // Both checks are needed: the value must appear and the placeholder must be gone.
        QVERIFY2(noticeText.contains("E-77") && !noticeText.contains("[EmployeeID]"), qPrintable(noticeText));
        QVERIFY(m_cli.leftovers().isEmpty());
        QFile::remove(target);
        QFile::remove(notice);
    }

    // A Word letterhead whose headers, footer and text box are each one table (the office
    // made it, placeholders kept): a batch fills it, the template kept between rows.
    void wordLetterheadEndingInTables()
    {
        // A flat ODT is built by hand: header, footer and a text box, each made of one single-cell
        // table.
        QFile source(m_out.filePath("tables.fodt"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(OfficeTest::flatOdt(
            QStringLiteral("<style:header>%1</style:header><style:footer>%2</style:footer>")
                .arg(OfficeTest::oneCellTable("H", "Head [EmployeeName]"),
                    OfficeTest::oneCellTable("F", "Foot [Manager]")),
            QStringLiteral("<text:p>Body [Infraction]</text:p><text:p><draw:frame draw:style-name=\"box\" "
                           "draw:name=\"Box\""
                           " text:anchor-type=\"paragraph\" svg:width=\"3in\" svg:height=\"1in\">"
                           "<draw:text-box>%1</draw:text-box></draw:frame></text:p>")
                .arg(OfficeTest::oneCellTable("B", "Box [Department]"))));
        source.close();
        const QString letterhead = m_out.filePath("letterhead.docx");
        QStringList keep { "fill", "--template", source.fileName(), "--output", letterhead };
        // Each tag is set to itself: "[Manager]" becomes "Manager=[Manager]" after mid() drops the
        // brackets, so the fill only converts the file to docx and keeps every placeholder.
        for (const QString& tag : OfficeTest::tags())
            keep << "--set" << tag.mid(1, tag.size() - 2) + "=" + tag;
        CliResult r = m_cli.run(keep);
        QVERIFY2(r.code == 0, qPrintable(r.err));

        const QString folder = m_out.filePath("tables");
        QFile data(m_out.filePath("tables.csv"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        // Two rows with LF line ends; names are chosen so each row's values differ from the
        // other's.
        data.write(
            "EmployeeName,Manager,Department,Infraction\nAnn Lee,Bo,Sales,Late\nCy Ray,Di,Stores,Noise\n");
        data.close();
        // The docx letterhead made above is used as the template of a batch written as ODT.
        r = m_cli.run({ "fill", "--template", letterhead, "--data", data.fileName(), "--output", folder,
            "--format", "odt" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(outFiles(folder), QStringList({ "001-Ann-Lee.odt", "002-Cy-Ray.odt" }));
        // The header and footer text is in styles.xml and the body and text box in content.xml, so
        // both are joined before searching.
        const QString second = Unzipped(folder + "/002-Cy-Ray.odt", "styles.xml")
            + Unzipped(folder + "/002-Cy-Ray.odt", "content.xml");
        for (const char* value : { "Cy Ray", "Di", "Stores", "Noise" })
            QVERIFY2(second.contains(QLatin1String(value)), qPrintable(second));
        // The second notice holds neither the first row's values nor any placeholder, so each row
        // starts from the unfilled template rather than from the previous result.
        for (const char* value : { "Ann Lee", "Sales", "[EmployeeName]", "[Manager]" })
            QVERIFY2(!second.contains(QLatin1String(value)), qPrintable(second));
        QVERIFY(m_cli.leftovers().isEmpty());
    }

    // Stopped halfway, a batch ends its workers and offices and leaves no temporary file
    // and no partial notice.
    // The offices' profiles stay for the next run; where none can be kept, a run makes
    // its own and removes it.
    void officeProfiles()
    {
        // A single notice with no data file and no --set.
        const QString target = m_out.filePath("kept.pdf");
        QCOMPARE(m_cli.run({ "fill", "--output", target }).code, 0);
        // After a run the office profile remains in the cache under batch/slot0.
        QVERIFY(QFileInfo(m_cli.cache() + "/brindlemark/batch/slot0/user").isDir());
        QFile::remove(target);

        // A second runner with its own home, so its cache is separate from m_cli's.
        CliRunner noCache;
        // Opening for writing creates an empty regular file at the cache path, so the program
        // cannot make its cache folder there.
        QFile blocker(noCache.cache()); // a file where the folder would be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const CliResult r = noCache.run({ "fill", "--output", target });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(readFile(target).startsWith("%PDF-"));
        QVERIFY(noCache.leftovers().isEmpty());
        QFile::remove(target);
    }

    // What a killed run left in the temporary folder goes at the next run; a folder
    // whose run still holds its lock stays.
    void staleRunFoldersAreRemoved()
    {
        // Three fake run folders in tmp, each holding a notice-like file.
        QDir tmp(m_cli.tmp());
        for (const char* name : { "brindlemark-stale1", "brindlemark-inuse", "brindlemark-nolock" }) {
            QVERIFY(tmp.mkdir(name));
            QFile notice(tmp.filePath(QString::fromLatin1(name) + "/wbrenn12345678.doc"));
            QVERIFY(notice.open(QIODevice::WriteOnly));
        }
        // stale1 and inuse get a lock file; nolock gets none.
        for (const char* name : { "brindlemark-stale1", "brindlemark-inuse" }) {
            QFile lock(tmp.filePath(QString::fromLatin1(name) + "/run.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        // An exclusive flock on inuse's lock, held for the whole run, stands in as a live run.
        const int held = ::open(QFile::encodeName(tmp.filePath("brindlemark-inuse/run.lock")).constData(), O_RDWR);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);

        const QString target = m_out.filePath("after.doc");
        // Any run does the sweep; a single notice is enough.
        QCOMPARE(m_cli.run({ "fill", "--output", target }).code, 0);
        ::close(held);
        // stale1 (lock file present but not held) must be gone; inuse (lock held) and nolock (no
        // lock file) must remain.
        QCOMPARE(m_cli.leftovers(), QStringList({ "brindlemark-inuse", "brindlemark-nolock" }));
        for (const char* name : { "brindlemark-inuse", "brindlemark-nolock" })
            QVERIFY(QDir(tmp.filePath(name)).removeRecursively());
        QFile::remove(target);
    }

    void interruptedBatchCleansUp()
    {
        // 40 rows, enough that the batch is still running when the signal arrives.
        const QString folder = m_out.filePath("stopped");
        QFile data(m_out.filePath("many.csv"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("EmployeeName,Infraction\n");
        for (int i = 1; i <= 40; ++i)
            data.write(QStringLiteral("Person %1,Late\n").arg(i).toUtf8());
        data.close();

        QProcess p;
        m_cli.start(p, { "fill", "--data", data.fileName(), "--output", folder, "--format", "pdf", "--jobs", "2",
                           "--progress" });
        QVERIFY(p.waitForStarted());
        // Polls for up to 120 s until stderr shows the first row's progress or a file appears in
        // the output folder.
        QTRY_VERIFY_WITH_TIMEOUT(p.readAllStandardError().contains("[1/40]") || !outFiles(folder).isEmpty(), 120000);
        // The offices are listed before the signal, because afterwards the program is gone and
        // they could no longer be found through it.
        const auto offices = OfficeTest::officeProcessesOf(p.processId());
        QVERIFY(!offices.empty());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        // 128 + SIGTERM, i.e. 143 on Linux.
        QCOMPARE(p.exitCode(), 128 + SIGTERM);

        const QStringList written = outFiles(folder);
        // Fewer than 40 files shows that the batch was stopped partway, not allowed to finish.
        QVERIFY(written.size() < 40);
        for (const QString& name : written) {
            // No dot-prefixed staged file may remain, and every file left must at least begin as a
            // PDF.
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
            QVERIFY(readFile(folder + '/' + name).startsWith("%PDF-"));
        }
        QVERIFY(m_cli.leftovers().isEmpty());
        // Every office listed before the signal must have ended.
        QVERIFY(OfficeTest::survivors(offices).empty());
    }

    // A template the office cannot open is the run's usage error: said once, in words of
    // ours and not the office's, before any notice is written.
    void badTemplateIsAUsageErrorSaidOnce_data()
    {
        // The same bad template is tried as a single notice and as a batch.
        QTest::addColumn<bool>("batch");
        QTest::addRow("one notice") << false;
        QTest::addRow("batch") << true;
    }
    void badTemplateIsAUsageErrorSaidOnce()
    {
        QFETCH(bool, batch);
        QTemporaryDir dir;
        // A valid docx is exported first, so the broken file below comes from a real document.
        const QString good = dir.filePath("good.docx");
        QCOMPARE(m_cli.run({ "export-template", good }).code, 0);
        const QString bad = dir.filePath("bad.docx");
        QFile cut(bad);
        // Keeping only the first 3000 bytes truncates the zip package, so the office cannot open
        // it.
        QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(readFile(good).left(3000)) == 3000);
        cut.close();
        QStringList args { "fill", "--template", bad, "--output", dir.filePath("one.pdf") };
        if (batch) {
            QFile data(dir.filePath("rows.csv"));
            // Four data rows, none of which may produce a notice.
            QVERIFY(data.open(QIODevice::WriteOnly) && data.write("EmployeeName\nA\nB\nC\nD\n") > 0);
            data.close();
            // The batch replaces the single-notice arguments entirely.
            args = QStringList { "fill", "--template", bad, "--data", data.fileName(), "--output", dir.filePath("out"),
                "--format", "pdf", "--jobs", "2", "--progress" };
        }
        const CliResult r = m_cli.run(args);
        // Code 2 marks a usage error, unlike the 1 of a failed row.
        QCOMPARE(r.code, 2);
        // The whole of stderr must be exactly this one line: once, even with two workers, and with
        // no office text around it.
        QCOMPARE(r.err,
            QStringLiteral("brindlemark: %1: cannot use the template: the word processor cannot read it as a document\n")
                .arg(bad));
        QVERIFY(!QFileInfo::exists(dir.filePath("one.pdf")));
        QVERIFY(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(m_cli.leftovers().isEmpty());
    }

    // A Korean or Chinese name is set in a font that has its letters (the package
    // recommends one), not in boxes of the template's Liberation Sans.
    void namesInEveryScriptHaveAFont()
    {
        const QString target = m_out.filePath("hangul.pdf");
        // The name mixes Hangul and Han characters.
        const CliResult r = m_cli.run({ "fill", "--output", target, "--set", "EmployeeName=김민준 王芳" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(target);
        QVERIFY(doc);
        QStringList fonts;
        // Collects the names of the fonts the PDF uses.
        for (const Poppler::FontInfo& font : doc->fonts())
            fonts << font.name();
        // At least one font name must contain "CJK".
        QVERIFY2(!fonts.filter("CJK").isEmpty(), qPrintable(fonts.join(", ")));
        // The text must also read back unchanged, not as boxes or replacement characters.
        QVERIFY(PdfText(target).contains(QStringLiteral("김민준 王芳")));
        QFile::remove(target);
    }

    // A spreadsheet as data, read by the office's Calc: the first sheet or the one named,
    // each cell as the sheet shows it (a date as its formatted text).
    void spreadsheetData_data()
    {
        // Each row tells the format to convert into and which sheet to ask for; an empty sheet
        // means no --sheet option.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("sheet");
        QTest::addRow("xlsx, first sheet") << "xlsx" << "";
        QTest::addRow("ods, sheet named") << "ods" << "Staff";
    }
    void spreadsheetData()
    {
        QFETCH(QString, format);
        QFETCH(QString, sheet);
        QTemporaryDir dir;
        QFile flat(dir.filePath("staff.fods"));
        QVERIFY(flat.open(QIODevice::WriteOnly));
        // A flat ODS with a day.month.year date style applied to the date cell.
        flat.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><number:date-style style:name="D1"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="D1"/></office:automatic-styles>
<office:body><office:spreadsheet>)");
        // With a sheet name, an earlier "Notes" sheet is added, so Staff is no longer first and
        // only --sheet can select it.
        if (!sheet.isEmpty())
            flat.write(R"(<table:table table:name="Notes"><table:table-row><table:table-cell office:value-type="string"><text:p>Salary</text:p></table:table-cell></table:table-row></table:table>)");
        // The date cell stores an ISO value and shows the formatted text; the test expects the
        // formatted text in the notice.
        flat.write(R"(<table:table table:name="Staff">
<table:table-row><table:table-cell office:value-type="string"><text:p>EmployeeName</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>CurrentDate</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>EmployeeID</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>Åsa Berg</text:p></table:table-cell><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-03-05"><text:p>05.03.2024</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)");
        flat.close();
        QProcess convert;
        // The office converts the flat file to xlsx or ods with a throwaway profile inside dir.
        convert.start("soffice", { "--headless", "--norestore", "-env:UserInstallation=file://" + dir.filePath("profile"),
                                     "--convert-to", format, "--outdir", dir.path(), flat.fileName() });
        QVERIFY(convert.waitForFinished(120000));
        const QString data = dir.filePath("staff." + format);
        // The conversion must have produced the data file.
        QVERIFY(QFileInfo::exists(data));

        const QString folder = dir.filePath("out");
        // Without --format a batch writes .doc; PDF is asked for here so the text can be read back
        // with Poppler.
        QStringList args { "fill", "--data", data, "--output", folder, "--format", "pdf" };
        if (!sheet.isEmpty())
            args << "--sheet" << sheet;
        const CliResult r = m_cli.run(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The first row's file is numbered 001 and named from EmployeeName.
        const QString text = PdfText(folder + "/001-Åsa-Berg.pdf");
        for (const char* v : { "Åsa Berg", "05.03.2024" })
            QVERIFY2(text.contains(QString::fromUtf8(v)), qPrintable(text));
        QVERIFY(m_cli.leftovers().isEmpty());

        // Without the office's Calc: refused with what to install.
        QTemporaryDir noCalc;
        // A folder holding only a link to soffice, which UNO_PATH then points to, is how this test
        // presents an office without Calc.
        QVERIFY(QFile::link("/usr/lib/libreoffice/program/soffice", noCalc.filePath("soffice")));
        QProcess p;
        // m_cli's environment plus the one extra variable.
        QProcessEnvironment env = m_cli.environment();
        env.insert("UNO_PATH", noCalc.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BRINDLEMARK_EXE), args);
        QVERIFY(p.waitForFinished(60000));
        // Missing Calc is a usage error, code 2, and stderr must say what to install.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(p.readAllStandardError().contains("install libreoffice-calc"), "no word of what to install");
    }

    // The same batch again after an interruption: --resume makes only what is missing; a
    // file that is not the one recorded for its row is not taken for it.
    void resumeMakesWhatIsMissing()
    {
        const QString folder = m_out.filePath("resume");
        const QString data = m_out.filePath("resume.csv");
        // Three rows; WriteAll keeps the file free of any CR.
        QVERIFY(WriteAll(data, "EmployeeName,EmployeeID\nAnn Lee,1\nBo Park,2\nCy Dee,3\n"));
        const QStringList args { "fill", "--data", data, "--output", folder, "--jobs", "1" };
        // A full first run, one worker, so all three files exist.
        CliResult r = m_cli.run(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QByteArray first = readFile(folder + "/001-Ann-Lee.doc");
        // Row 2 goes missing, and row 3 is replaced by a file that is not the one written for it.
        QVERIFY(QFile::remove(folder + "/002-Bo-Park.doc"));
        QVERIFY(WriteAll(folder + "/003-Cy-Dee.doc", "another file"));

        r = m_cli.run(args + QStringList { "--resume" });
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.split('\n').filter(QRegularExpression("^brindlemark: ")),
            QStringList({ "brindlemark: 1 row was made before (--resume)",
                "brindlemark: row 4 (003-Cy-Dee.doc): cannot write: it already exists (--force replaces "
                "it)" }));
        QCOMPARE(readFile(folder + "/001-Ann-Lee.doc"), first);
        // All three names exist: the kept one, the remade one and the refused foreign file.
        QCOMPARE(outFiles(folder), QStringList({ "001-Ann-Lee.doc", "002-Bo-Park.doc", "003-Cy-Dee.doc" }));
    }

    // A worker killed in the middle of a row: the row is made again, once, by another.
    void aKilledWorkersRowIsMadeAgain()
    {
        const QString folder = m_out.filePath("killed-worker");
        const QString data = m_out.filePath("killed-worker.csv");
        QVERIFY(WriteAll(data, "EmployeeName\nAnn Lee\nBo Park\n"));
        QProcess p;
        // With one job there is a single worker, so WorkerOf finds the one doing the row.
        m_cli.start(p, { "fill", "--data", data, "--output", folder, "--jobs", "1" });
        QVERIFY(p.waitForStarted());
        // Once its office runs, the worker is in the middle of a row.
        QTRY_VERIFY_WITH_TIMEOUT(!OfficeTest::officeProcessesOf(p.processId()).empty(), 120000);
        const qint64 worker = WorkerOf(p.processId());
        QVERIFY(worker > 0);
        // SIGKILL leaves the worker no chance to clean up or report the row.
        QCOMPARE(::kill(pid_t(worker), SIGKILL), 0);
        QVERIFY(p.waitForFinished(240000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The batch still ends with 0 and both rows written, so the killed row was made again.
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        QCOMPARE(outFiles(folder), QStringList({ "001-Ann-Lee.doc", "002-Bo-Park.doc" }));
    }

    // A spreadsheet as people keep it (written as Excel does): a hidden first sheet, columns
    // named in words, a department merged over two rows, and a formula that fails: that row
    // fails by the sheet's row number, the others are written.
    void spreadsheetAsPeopleKeepIt()
    {
        QTemporaryDir dir;
        // The parts of a minimal xlsx package: a hidden first sheet "Old", and a visible "Staff"
        // sheet with the data.
        const std::pair<const char*, const char*> parts[] = {
            { "[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                "Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
                "><Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/"
                "><Override PartName=\"/xl/worksheets/sheet2.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/"
                "></Types>" },
            { "_rels/.rels",
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"xl/workbook.xml\"/></Relationships>" },
            { "xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\"><bookViews><workbookView activeTab=\"1\"/></bookViews><sheets><sheet "
                "name=\"Old\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/><sheet name=\"Staff\" "
                "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>" },
            { "xl/_rels/workbook.xml.rels",
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet2.xml\"/></Relationships>" },
            { "xl/worksheets/sheet1.xml",
                "<worksheet "
                "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row "
                "r=\"1\"><c r=\"A1\" "
                "t=\"inlineStr\"><is><t>Salary</t></is></c></row></sheetData></worksheet>" },
            { "xl/worksheets/sheet2.xml",
                "<worksheet "
                "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row "
                "r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Employee Name</t></is></c><c r=\"B1\" "
                "t=\"inlineStr\"><is><t>department</t></is></c><c r=\"C1\" "
                "t=\"inlineStr\"><is><t>Infraction</t></is></c></row><row r=\"2\"><c r=\"A2\" "
                "t=\"inlineStr\"><is><t>Åsa Berg</t></is></c><c r=\"B2\" "
                "t=\"inlineStr\"><is><t>Sales</t></is></c><c r=\"C2\" "
                "t=\"inlineStr\"><is><t>Late</t></is></c></row><row r=\"3\"><c r=\"A3\" "
                "t=\"inlineStr\"><is><t>Bo Ek</t></is></c><c r=\"C3\" "
                "t=\"inlineStr\"><is><t>Noise</t></is></c></row><row r=\"4\"><c r=\"A4\" "
                "t=\"inlineStr\"><is><t>Cy Dee</t></is></c><c r=\"B4\" "
                "t=\"inlineStr\"><is><t>Ops</t></is></c><c r=\"C4\" "
                "t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row></sheetData><mergeCells count=\"1\"><mergeCell "
                "ref=\"B2:B3\"/></mergeCells></worksheet>" },
        };
        QStringList names;
        // Each part is written with an XML declaration, and its subfolders are created first.
        for (const auto& [name, xml] : parts) {
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath()));
            QVERIFY(WriteAll(
                dir.filePath(name), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + xml));
            names << name;
        }
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        // Relative names in the working folder give the archive paths the package expects; -X
        // leaves out extra file attributes and -q silences output.
        zip.start("zip", QStringList { "-q", "-X", "staff.xlsx" } + names);
        QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        const QString folder = dir.filePath("out");
        const CliResult r = m_cli.run(
            { "fill", "--data", dir.filePath("staff.xlsx"), "--output", folder, "--format", "pdf" });
        // Code 1: one row fails and the rest are written.
        QCOMPARE(r.code, 1);
        // Row 4 is the sheet's own row number for Cy Dee, whose Infraction cell holds a formula
        // error.
        QCOMPARE(r.err.split('\n').filter(QRegularExpression("^brindlemark: ")),
            QStringList {
                "brindlemark: row 4 (003-Cy-Dee.pdf): cannot make the notice: the cell \"Infraction\" "
                "holds the error #DIV/0!" });
        // The hidden "Old" sheet is not used, although it comes first.
        QCOMPARE(outFiles(folder), QStringList({ "001-Åsa-Berg.pdf", "002-Bo-Ek.pdf" }));
        // Bo Ek's department cell is empty in the sheet but inside the merge B2:B3, so the notice
        // must show "Sales".
        QVERIFY(PdfText(folder + "/002-Bo-Ek.pdf").contains("Sales"));
    }

    // Ctrl-C while the office hangs (stopped): a notice and a batch stop at once, not after
    // the office's 60 s bound, and leave nothing staged beside the notices, no office and
    // no temporary folder; the run says so in one line.
    void interruptWithAHungOffice_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addRow("one notice") << false;
        QTest::addRow("batch") << true;
    }
    void interruptWithAHungOffice()
    {
        QFETCH(bool, batch);
        // Each row gets its own folder so their leftovers are checked separately.
        const QString folder = m_out.filePath(batch ? "hung-batch" : "hung-one");
        QVERIFY(QDir().mkpath(folder));
        // A single notice written into the folder under test.
        QStringList args { "fill", "--output", folder + "/notice.pdf", "--set", "EmployeeName=Ann" };
        if (batch) {
            QFile data(m_out.filePath("hung.csv"));
            QVERIFY(data.open(QIODevice::WriteOnly));
            data.write("EmployeeName\n");
            for (int i = 1; i <= 40; ++i)
                data.write(QStringLiteral("Person %1\n").arg(i).toUtf8());
            data.close();
            // 40 rows with two workers, so the batch is still busy when stopped.
            args = QStringList { "fill", "--data", data.fileName(), "--output", folder, "--format", "pdf",
                "--jobs", "2" };
        }
        QProcess p;
        m_cli.start(p, args);
        QVERIFY(p.waitForStarted());
        std::vector<qint64> offices;
        // The office pids are captured inside the wait condition, which polls until at least one
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(!(offices = OfficeTest::officeProcessesOf(p.processId())).empty(), 60000);
        // SIGSTOP freezes each office, so any call to it hangs.
        for (qint64 office : offices)
            ::kill(pid_t(office), SIGSTOP);
        ::kill(pid_t(p.processId()), SIGINT);
        // How soon (far below the office's 60 s bound on a call): bench/stop_bench.
        QVERIFY(p.waitForFinished(OfficeTest::kEventuallyMs));
        // 128 + SIGINT, i.e. 130 on Linux.
        QCOMPARE(p.exitCode(), 128 + SIGINT);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // At most one newline: a single line of stderr, or none.
        QVERIFY2(err.count('\n') <= 1, qPrintable(err));
        if (batch)
            QVERIFY2(err.startsWith("brindlemark: stopped: "), qPrintable(err));

        // System entries are listed too, so a leftover socket or pipe in the folder would count.
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : left)
            QVERIFY2(!name.startsWith('.') && !name.endsWith(".tmp"), qPrintable(left.join(' ')));
        if (!batch)
            QVERIFY(left.isEmpty());
        QVERIFY2(m_cli.leftovers().isEmpty(), qPrintable(m_cli.leftovers().join(' ')));
        // The stopped offices must be ended too, not left frozen.
        QVERIFY(OfficeTest::survivors(offices).empty());
    }
};

// No QApplication is created, which matches the headless environment CliRunner gives the program.
QTEST_GUILESS_MAIN(TestCommandLineOffice)
#include "TestCommandLineOffice.moc"
