#include "OfficeTest.h"
#include "WordPackage.h"
#include "cli/NoticeWriter.h"
#include "cli/SharedOffice.h"
#include "office/OfficeBackend.h"

#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <set>

// The command line's one office for many notices, in this process.
class TestSharedOffice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Row `row`'s value of field `field`: a mark found nowhere else ("F3R7z").
    static QString mark(int field, int row) { return QStringLiteral("F%1R%2z").arg(field).arg(row); }
    static QStringList rowValues(int row)
    {
        QStringList values;
        for (int f = 0; f < 9; ++f)
            values << mark(f, row);
        return values;
    }
    // The notice's text holds its own row's marks and no other row's.
    static void checkOwnValues(const QString& text, int row, int rows)
    {
        QVERIFY2(text.contains(mark(0, row)) && text.contains(mark(1, row)), qPrintable(text));
        for (int other = 1; other <= rows; ++other)
            if (other != row)
                QVERIFY2(!text.contains(QStringLiteral("R%1z").arg(other)), qPrintable(QString::number(other) + ": " + text));
    }
    // Notices of `rows` rows from `templatePath` as OpenDocument files in `folder`: each
    // holds its own row's values of `fields`, and no other row's.
    static void fillRows(
        const QString& templatePath, const QString& folder, int rows, const QList<int>& fields)
    {
        for (int row = 1; row <= rows; ++row) {
            NoticeJob job;
            job.values = rowValues(row);
            job.templateFile = templatePath;
            job.target = folder + QStringLiteral("/%1.odt").arg(row);
            const auto failure = WriteNotice(job);
            QVERIFY2(
                !failure, qPrintable(failure ? FailureLine(QStringLiteral("row"), *failure) : QString()));
            const QString text = OfficeTest::xmlText(OfficeTest::unzipped(job.target, "content.xml"))
                + OfficeTest::xmlText(OfficeTest::unzipped(job.target, "styles.xml"));
            checkOwnValues(text, row, rows);
            for (int field : fields)
                QVERIFY2(text.contains(mark(field, row)), qPrintable(text));
        }
    }
    static QString noticeText(const QString& path)
    {
        return path.endsWith(QLatin1String(".pdf")) ? pdfText(path) : OfficeTest::documentText(path);
    }

    // Each page's words, spaced alike.
    static QStringList pageTexts(const QString& path)
    {
        const std::unique_ptr<Poppler::Document> pdf(Poppler::Document::load(path));
        QStringList pages;
        for (int i = 0; pdf && i < pdf->numPages(); ++i)
            pages << std::unique_ptr<Poppler::Page>(pdf->page(i))->text(QRectF()).simplified();
        return pages;
    }
    static QString pdfText(const QString& path)
    {
        const std::unique_ptr<Poppler::Document> pdf(Poppler::Document::load(path));
        QString text;
        for (int i = 0; pdf && i < pdf->numPages(); ++i)
            text += std::unique_ptr<Poppler::Page>(pdf->page(i))->text(QRectF());
        return text;
    }

    // A two-page Word letterhead: odd, even and first-page headers and footers, or a
    // header that is a table with a picture in it (and Word's paragraph mark after it).
    static QByteArray wordLetterhead(bool pages)
    {
        using namespace WordPackage;
        WordFile w;
        w.body = para(run(QStringLiteral("Body [Improvement] [Consequences] [EmployeeID]")))
            + para(run(QStringLiteral("Second page")), QStringLiteral("<w:pageBreakBefore/>"));
        auto part = [](const char* kind, const char* type, const QString& content) {
            return WordFile::Part { QLatin1String(kind), QLatin1String(type), content };
        };
        w.titlePage = w.evenAndOdd = pages;
        if (pages)
            w.parts = { part("header", "default", para(run(QStringLiteral("Odd [EmployeeName]")))),
                part("header", "even", para(run(QStringLiteral("Even [Manager]")))),
                part("header", "first", para(inlinePicture() + run(QStringLiteral(" First [JobTitle]")))),
                part("footer", "default", para(run(QStringLiteral("Odd foot [Department]")))),
                part("footer", "even", para(run(QStringLiteral("Even foot [Infraction]")))),
                part("footer", "first", para(run(QStringLiteral("First foot [CurrentDate]")))) };
        else
            w.parts = { part("header", "default",
                            table({ para(inlinePicture() + run(QStringLiteral(" Logo [EmployeeName]"))),
                                para(run(QStringLiteral("[Manager] [Department] [Infraction]"))) })
                                + para(QString())),
                part("footer", "default", para(run(QStringLiteral("Foot [JobTitle] [CurrentDate]")))) };
        return wordPackage(w);
    }
    // Headers, footers and a text box that are each one table.
    static QByteArray tablesAtTheEnd()
    {
        return OfficeTest::flatOdt(
            QStringLiteral("<style:header>%1</style:header><style:header-first>%2</style:header-first>"
                           "<style:footer>%3</style:footer>")
                .arg(OfficeTest::oneCellTable(QStringLiteral("H1"), QStringLiteral("Head [EmployeeName]")),
                    OfficeTest::oneCellTable(QStringLiteral("H2"), QStringLiteral("First [Manager]")),
                    OfficeTest::oneCellTable(QStringLiteral("F1"), QStringLiteral("Foot [Department]"))),
            QStringLiteral("<text:p>Body <draw:frame draw:style-name=\"box\" draw:name=\"Box\""
                           " text:anchor-type=\"paragraph\" svg:width=\"3in\" svg:height=\"1in\">"
                           "<draw:text-box>%1</draw:text-box></draw:frame></text:p>")
                    .arg(OfficeTest::oneCellTable(QStringLiteral("B1"), QStringLiteral("Box [Infraction]")))
                + QStringLiteral(
                    "<text:p>[Improvement] [Consequences] [JobTitle] [CurrentDate] [EmployeeID]</text:p>"));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_OFFICE();
        QVERIFY(QDir().mkpath(m_dir.filePath("work")));
        qputenv("temp", QFile::encodeName(m_dir.filePath("work")));
        SharedOffice::install(m_dir.filePath("profiles"));
    }
    void cleanupTestCase() { SharedOffice::shutdown(); }

    // A worn office is replaced between notices; each notice holds only its own values,
    // whichever office made it, and the old office is gone.
    void wornOfficeIsReplacedBetweenNotices()
    {
        SharedOffice::setNoticesPerOffice(2);
        std::vector<qint64> offices;
        for (int i = 1; i <= 5; ++i) {
            NoticeJob job;
            job.values = QStringList(9, QString());
            job.values[0] = QStringLiteral("Person %1").arg(i);
            job.target = m_dir.filePath(QStringLiteral("notice%1.pdf").arg(i));
            const auto failure = WriteNotice(job);
            QVERIFY2(!failure, qPrintable(failure ? failure->reportText() : QString()));
            offices.push_back(OfficeBackend::lastCreatedProcessId());
            const QString text = pdfText(job.target);
            QVERIFY2(text.contains(job.values[0]), qPrintable(text));
            for (int other = 1; other <= 5; ++other)
                if (other != i)
                    QVERIFY(!text.contains(QStringLiteral("Person %1").arg(other)));
        }
        QCOMPARE(offices[0], offices[1]);
        QVERIFY(offices[2] != offices[1]);
        QCOMPARE(offices[2], offices[3]);
        QVERIFY(offices[4] != offices[3]);
        QCOMPARE(OfficeTest::survivors({ offices[0], offices[2] }), std::vector<qint64>());
        QCOMPARE(QDir(m_dir.filePath("work")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A notice in another format: the fill writes the Word file, and the document it still
    // holds is exported at once, not loaded again from that file.
    void exportUsesTheDocumentStillOpen_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("calls"); // SaveAs, in order; the template's Open once at most
        // The Word file is written only when it is the notice: the export is the one save.
        QTest::addRow("pdf") << "pdf" << QStringList { "SaveAs" };
        QTest::addRow("doc") << "doc" << QStringList { "SaveAs" };
    }
    void exportUsesTheDocumentStillOpen()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, calls);
        QStringList seen;
        OfficeBackend::setCallHook([&](qint64, const QString& member) {
            if (member == QLatin1String("Open") || member == QLatin1String("SaveAs"))
                seen << member;
        });
        NoticeJob job;
        job.values = QStringList(9, QStringLiteral("Kept"));
        job.target = m_dir.filePath(QStringLiteral("kept.") + suffix);
        const std::optional<Failure> failure = WriteNotice(job);
        OfficeBackend::setCallHook(nullptr);
        QVERIFY2(!failure, qPrintable(failure ? failure->reportText() : QString()));
        QVERIFY(seen.count(QStringLiteral("Open")) <= 1);
        seen.removeAll(QStringLiteral("Open"));
        QCOMPARE(seen, calls);
        QVERIFY(QFileInfo(job.target).size() > 0);
        if (suffix == QLatin1String("pdf"))
            QVERIFY(pdfText(job.target).contains(QStringLiteral("Kept")));
    }
    // The template stays loaded between notices and each fill is taken back: every notice
    // still holds its own values only, a long value over many lines and an empty one
    // included, in the Word file and in the export alike.
    void keptTemplateGivesEachNoticeItsOwnValues_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addRow("pdf") << "pdf";
        QTest::addRow("doc") << "doc";
    }
    void keptTemplateGivesEachNoticeItsOwnValues()
    {
        QFETCH(QString, suffix);
        constexpr int kRows = 30;
        SharedOffice::setNoticesPerOffice(SharedOffice::kNoticesPerOffice);
        SharedOffice::recycleIfWorn();
        int opens = 0;
        OfficeBackend::setCallHook([&](qint64, const QString& member) {
            if (member == QLatin1String("Open"))
                ++opens;
        });
        QTemporaryDir out;
        QString longValue;
        for (int line = 1; line <= 40; ++line)
            longValue += QStringLiteral("Line %1 of a long account R7z\n").arg(line);
        longValue += QStringLiteral("last line R7z");
        for (int row = 1; row <= kRows; ++row) {
            NoticeJob job;
            job.values = rowValues(row);
            if (row == 7)
                job.values[3] = longValue;
            if (row == 12)
                job.values[3].clear();
            job.target = out.filePath(QStringLiteral("%1.").arg(row) + suffix);
            const auto failure = WriteNotice(job);
            QVERIFY2(!failure, qPrintable(failure ? failure->reportText() : QString()));
        }
        OfficeBackend::setCallHook(nullptr);
        // Loaded once (an office replaced in between loads it once more).
        QVERIFY2(opens <= 2, qPrintable(QString::number(opens)));
        for (int row = 1; row <= kRows; ++row) {
            const QString text = noticeText(out.filePath(QStringLiteral("%1.").arg(row) + suffix));
            checkOwnValues(text, row, kRows);
            if (row == 7)
                QVERIFY2(text.contains(QStringLiteral("last line R7z")), qPrintable(text));
            if (row == 12)
                QVERIFY2(!text.contains(mark(3, 12)) && !text.contains(OfficeTest::tags().value(3)), qPrintable(text));
        }
        QCOMPARE(QDir(m_dir.filePath("work")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A template changed on disk between notices is loaded again: the kept one is for
    // the bytes it was loaded from.
    void changedTemplateIsLoadedAgain()
    {
        SharedOffice::setNoticesPerOffice(SharedOffice::kNoticesPerOffice);
        QTemporaryDir dir;
        const QString path = OfficeTest::writeTemplate(dir.path());
        const QByteArray original = OfficeTest::readFile(path);
        // The revised template: the original with a line of its own before the name.
        NoticeJob revise;
        revise.values = OfficeTest::tagsWith(
            OfficeTest::tags().value(0), QStringLiteral("Revised edition ") + OfficeTest::tags().value(0));
        revise.templateFile = path;
        revise.target = dir.filePath("revised.doc");
        QVERIFY(!WriteNotice(revise));
        const QByteArray revised = OfficeTest::readFile(revise.target);

        std::vector<qint64> offices;
        const QList<QByteArray> versions { original, revised, original };
        for (int i = 0; i < versions.size(); ++i) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(versions[i]);
            file.close();
            NoticeJob job;
            job.values = rowValues(i + 1);
            job.templateFile = path;
            job.target = dir.filePath(QStringLiteral("n%1.pdf").arg(i));
            const auto failure = WriteNotice(job);
            QVERIFY2(!failure, qPrintable(failure ? failure->reportText() : QString()));
            const QString text = pdfText(job.target);
            checkOwnValues(text, i + 1, 3);
            QCOMPARE(text.contains(QStringLiteral("Revised edition")), versions[i] == revised);
            offices.push_back(OfficeBackend::lastCreatedProcessId());
        }
        QCOMPARE(offices[1], offices[0]);
        QCOMPARE(offices[2], offices[0]);
    }

    // An office that dies at any point of a notice made from the kept template: that
    // notice fails or is whole, and the next ones, in a new office, hold their own values.
    void officeDeathWithTheKeptTemplate_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addRow("starting a fill") << "BeginFill";
        QTest::addRow("replacing") << "Execute";
        QTest::addRow("saving") << "SaveAs";
        QTest::addRow("taking the fill back") << "Restore";
    }
    void officeDeathWithTheKeptTemplate()
    {
        QFETCH(QString, member);
        constexpr int kRows = 6;
        SharedOffice::setNoticesPerOffice(SharedOffice::kNoticesPerOffice);
        QTemporaryDir out;
        int row = 0;
        qint64 killed = 0;
        OfficeBackend::setCallHook([&](qint64 pid, const QString& called) {
            if (row == 3 && !killed && called == member) {
                killed = pid;
                ::kill(pid_t(pid), SIGKILL);
            }
        });
        std::vector<bool> written(kRows + 1, false);
        for (row = 1; row <= kRows; ++row) {
            NoticeJob job;
            job.values = rowValues(row);
            job.target = out.filePath(QStringLiteral("%1.pdf").arg(row));
            written[size_t(row)] = !WriteNotice(job);
            QCOMPARE(written[size_t(row)], QFileInfo::exists(job.target));
        }
        OfficeBackend::setCallHook(nullptr);
        QVERIFY2(killed != 0, "the office was never killed");
        for (int r = 1; r <= kRows; ++r) {
            if (r != 3)
                QVERIFY2(written[size_t(r)], qPrintable(QString::number(r)));
            if (written[size_t(r)])
                checkOwnValues(pdfText(out.filePath(QStringLiteral("%1.pdf").arg(r))), r, kRows);
        }
        QCOMPARE(OfficeTest::survivors({ killed }), std::vector<qint64>());
        QCOMPARE(QDir(m_dir.filePath("work")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // Placeholders in every kind of story (header, footer, drawing shape, comment, table
    // cell): a template whose fill cannot be taken back is loaded for each notice, and no
    // notice holds another's values.
    void everyKindOfStoryHoldsOnlyItsNoticesValues()
    {
        SharedOffice::setNoticesPerOffice(SharedOffice::kNoticesPerOffice);
        QTemporaryDir dir;
        const QString path = dir.filePath("stories.fodt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(OfficeTest::flatOdt(
            QStringLiteral("<style:header><text:p>Header [EmployeeName] end</text:p></style:header>"
                           "<style:footer><text:p>Footer [Manager] end</text:p></style:footer>"),
            QStringLiteral("<text:p>Remark<office:annotation><dc:creator>HR</dc:creator>"
                           "<text:p>Comment [EmployeeID] end</text:p></office:annotation></text:p>"
                           "<text:p>Body [Department] and [Infraction] end<draw:rect text:anchor-type=\"paragraph\" svg:width=\"3in\" svg:height=\"1in\" svg:x=\"3in\""
                           " svg:y=\"3in\"><text:p>Shape [Improvement] end</text:p></draw:rect></text:p>"
                           "<table:table table:name=\"Table\"><table:table-column table:number-columns-repeated=\"2\"/>"
                           "<table:table-row><table:table-cell><text:p>[JobTitle]</text:p></table:table-cell>"
                           "<table:table-cell><text:p>Cell [CurrentDate] end</text:p></table:table-cell></table:table-row>"
                           "</table:table>")));
        file.close();
        int opens = 0;
        OfficeBackend::setCallHook([&](qint64, const QString& member) {
            if (member == QLatin1String("Open"))
                ++opens;
        });
        constexpr int kRows = 4;
        fillRows(path, dir.path(), kRows, { 2, 3, 4, 6, 7, 8 });
        OfficeBackend::setCallHook(nullptr);
        QCOMPARE(opens, kRows);
    }

    // Letterheads as Word writes them, in Word and Word 97 files: odd, even and first-page
    // headers and footers; a header that is a table holding a picture; headers, footers
    // and a text box that end in a table (as the office saves them). Each is filled, and
    // filled again for the next notice.
    void wordLetterheadsAreFilled_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("suffix");
        for (const char* layout :
            { "odd, even and first pages", "header a table with a picture", "stories ending in a table" })
            for (const char* suffix : { "docx", "doc" })
                QTest::addRow("%s, %s", layout, suffix) << layout << suffix;
    }
    void wordLetterheadsAreFilled()
    {
        QFETCH(QString, layout);
        QFETCH(QString, suffix);
        SharedOffice::setNoticesPerOffice(SharedOffice::kNoticesPerOffice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("letterhead.") + suffix);
        const bool fromOpenDocument = layout == QLatin1String("stories ending in a table");
        const QString source = dir.filePath(fromOpenDocument ? "source.fodt" : "source.docx");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            fromOpenDocument ? tablesAtTheEnd() : wordLetterhead(layout.startsWith(QLatin1String("odd"))));
        file.close();
        SharedOffice::exportNotice(source, path,
            suffix == QLatin1String("doc") ? Word::wdFormatDocument97 : Word::wdFormatXMLDocument);
        fillRows(path, dir.path(), 2, { 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    }

    // The built-in notice saved in each format and opened again by the office lays out as
    // the PDF made of it: as many pages, each with the same text.
    void everyFormatReopensAsThePdf_data()
    {
        QTest::addColumn<QString>("suffix");
        for (const char* suffix : { "doc", "docx", "odt", "rtf" })
            QTest::addRow("%s", suffix) << suffix;
    }
    void everyFormatReopensAsThePdf()
    {
        QFETCH(QString, suffix);
        SharedOffice::setNoticesPerOffice(SharedOffice::kNoticesPerOffice);
        QTemporaryDir dir;
        NoticeJob job;
        job.values = rowValues(1);
        job.values[3] = QStringLiteral("Late three times in May\nand twice in June");
        job.target = dir.filePath("notice.pdf");
        QVERIFY(!WriteNotice(job));
        job.target = dir.filePath(QStringLiteral("notice.") + suffix);
        QVERIFY(!WriteNotice(job));
        const QString reopened = dir.filePath("reopened.pdf");
        SharedOffice::exportNotice(job.target, reopened, Word::wdFormatPDF);
        const QStringList expected = pageTexts(dir.filePath("notice.pdf"));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(pageTexts(reopened), expected);
    }

    // A letterhead in Word's Calibri and Cambria is set in the fonts of their metrics.
    void wordFontsHaveTheirMetricTwins()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fonts.fodt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(OfficeTest::flatOdt(QString(),
            QStringLiteral("<text:p text:style-name=\"sans\">Dear [EmployeeName]</text:p>"
                           "<text:p text:style-name=\"serif\">From [Manager]</text:p>"),
            QStringLiteral("<style:style style:name=\"sans\" style:family=\"paragraph\">"
                           "<style:text-properties fo:font-family=\"Calibri\"/></style:style>"
                           "<style:style style:name=\"serif\" style:family=\"paragraph\">"
                           "<style:text-properties fo:font-family=\"Cambria\"/></style:style>")));
        file.close();
        NoticeJob job;
        job.values = rowValues(1);
        job.templateFile = path;
        job.target = dir.filePath("fonts.pdf");
        QVERIFY(!WriteNotice(job));
        const std::unique_ptr<Poppler::Document> pdf(Poppler::Document::load(job.target));
        QVERIFY(pdf);
        QStringList fonts;
        for (const Poppler::FontInfo& font : pdf->fonts())
            fonts << font.name();
        const QString names = fonts.join(QLatin1Char(' '));
        QVERIFY2(names.contains(QLatin1String("Carlito")) && names.contains(QLatin1String("Caladea")),
            qPrintable(names));
    }

    // An office that dies under the fill, or under the export to another format: the
    // notice is made again on a fresh office and written; a second death in the same
    // notice is its one error line.
    void officeKilledWhileMakingTheNotice_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("suffix");
        QTest::addRow("fill, doc") << "Execute"
                                   << "doc";
        for (const char* suffix : { "pdf", "docx", "odt", "rtf" })
            QTest::addRow("export, %s", suffix) << "SaveAs" << suffix;
    }
    void officeKilledWhileMakingTheNotice()
    {
        QFETCH(QString, member);
        QFETCH(QString, suffix);
        for (int deaths : { 1, 2 }) {
            std::vector<qint64> killed;
            OfficeBackend::setCallHook(OfficeTest::killOffices(member, deaths, killed));
            NoticeJob job;
            job.values = QStringList(9, QStringLiteral("Dana Keyes"));
            job.target = m_dir.filePath(QStringLiteral("killed%1.").arg(deaths) + suffix);
            const std::optional<Failure> failure = WriteNotice(job);
            OfficeBackend::setCallHook(nullptr);
            QCOMPARE(int(killed.size()), deaths);
            if (deaths == 1) {
                QVERIFY2(!failure, qPrintable(failure ? failure->reportText() : QString()));
                QVERIFY(
                    OfficeTest::readFile(job.target).contains(suffix == QLatin1String("pdf") ? "%PDF" : ""));
                if (suffix == QLatin1String("doc") || suffix == QLatin1String("pdf"))
                    QVERIFY(noticeText(job.target).contains(QStringLiteral("Dana Keyes")));
            } else {
                QVERIFY(failure);
                QVERIFY2(failure->reportText().contains(QStringLiteral("killed by signal 9")),
                    qPrintable(failure->reportText()));
                QVERIFY(!QFileInfo::exists(job.target));
            }
            QCOMPARE(QDir(m_dir.filePath("work")).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(TestSharedOffice)
#include "TestSharedOffice.moc"
