// The word processor over a real office: fill, save, picture, failures, process hygiene.

#include "office/OfficeBackend.h"
#include "OfficeTest.h"

#include "office/PictureHandOver.h"

#include <QClipboard>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <locale.h>

namespace {

// Placeholders in every kind of story: header, footer, text frame, drawing shape, a
// comment, a table cell, and in lower case in the main text.
const QByteArray kStoriesDocument = OfficeTest::flatOdt(
    QStringLiteral("   <style:header><text:p>Header [EmployeeName] end</text:p><text:p>Also [JobTitle]</text:p></style:header>"
                   "   <style:footer><text:p>Footer [Manager] end</text:p></style:footer>"),
    QStringLiteral("  <text:p>Remark<office:annotation><dc:creator>HR</dc:creator>"
                   "    <text:p>Comment [EmployeeID] end</text:p></office:annotation></text:p>"
                   "  <text:p>Body [department] and [DEPARTMENT] end<draw:frame draw:style-name=\"box\" draw:name=\"Box\""
                   "    text:anchor-type=\"paragraph\" svg:width=\"3in\" svg:height=\"1in\" svg:x=\"3in\" svg:y=\"1in\"><draw:text-box>"
                   "    <text:p>Frame [Infraction] end</text:p></draw:text-box></draw:frame><draw:rect text:anchor-type=\"paragraph\""
                   "    svg:width=\"3in\" svg:height=\"1in\" svg:x=\"3in\" svg:y=\"3in\"><text:p>Shape [Improvement] end</text:p></draw:rect></text:p>"
                   "  <table:table table:name=\"Table\"><table:table-column table:number-columns-repeated=\"2\"/>"
                   "   <table:table-row><table:table-cell><text:p>[JobTitle]</text:p></table:table-cell>"
                   "   <table:table-cell><text:p>Cell [CurrentDate] end</text:p></table:table-cell></table:table-row>"
                   "  </table:table>"));

using OfficeTest::readFile;

// Non-white pixels in rows [top, bottom).
int inkIn(const QImage& image, int top, int bottom)
{
    // Each pixel adds 1 when its gray value is below 200 and 0 otherwise. Rows run from top up to
    // but not including bottom, so top and bottom must lie within the image; for example, page 1
    // of 1056-row pages covers rows 1056 to 2111.
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 200;
    return ink;
}

} // namespace

// QtTest runs initTestCase once, then each test slot with cleanup after it (once per data row),
// then cleanupTestCase. Every slot depends on the backend that initTestCase registered and on the
// template baseline it recorded.
class TestOfficeSurface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void fillRoundTrip();
    void values_data();
    void values();
    void everyStory();
    void savesWordFileWhateverTheSource();
    void copyAsPicture_data();
    void copyAsPicture();
    void failures();
    void releasedWithoutQuit();
    void nonAsciiFolderUnderAnUninstalledLocale();

private:
    // Writes the template into m_dir and returns its path, so each test starts from the template
    // as written rather than from a copy an earlier test may have changed.
    QString templateCopy();
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Holds templates, hand-written sources and the files saved here; QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    QTemporaryDir m_temp; // the program's temporary folder: the notices go there
    // Every office this test starts goes through this helper, which lets cleanup ask whether all
    // of them have ended.
    OfficeTest::Offices m_office;
    // The plain text of the untouched template, the baseline each fill is compared against once
    // its placeholders are replaced.
    QString m_templateText;
};

void TestOfficeSurface::initTestCase()
{
    REQUIRE_OFFICE();
    QVERIFY(m_dir.isValid());
    // Set before the backend is registered and before any fill, so each notice of the run lands in
    // m_temp; the non-ASCII test later restores this exact value.
    qputenv("temp", QFile::encodeName(m_temp.path()));
    OfficeBackend::RegisterOfficeBackend();
    // Each placeholder must occur exactly once, so replacing tag i by value i in this text gives
    // the exact expected text of a filled notice.
    m_templateText = OfficeTest::catdoc(templateCopy());
    for (const QString& tag : OfficeTest::tags())
        QCOMPARE(m_templateText.count(tag), 1);
}

void TestOfficeSurface::cleanup()
{
    // Runs after every test function and data row, so a leaked process is reported against the
    // test that leaked it.
    QVERIFY2(m_office.allEnded(), "an office process outlived its test");
    // Besides the standbys that wait for the next test.
    QVERIFY(int(OfficeBackend::runningProcessIds().size()) <= OfficeBackend::standbyCount());
}

void TestOfficeSurface::cleanupTestCase()
{
    // With the backend shut down, no office may remain, standbys included.
    OfficeBackend::ShutdownOfficeBackend();
    QVERIFY(OfficeBackend::runningProcessIds().empty());
}

QString TestOfficeSurface::templateCopy()
{
    return OfficeTest::writeTemplate(m_dir.path());
}

void TestOfficeSurface::fillRoundTrip()
{
    OfficeTest::guard([&] {
        const QString dot = templateCopy();
        // Bytes taken before the fill, to prove later that the fill wrote its notice elsewhere and
        // left the source untouched.
        const QByteArray before = readFile(dot);
        // Value i belongs to OfficeTest::tags()[i]; the replacement loop below depends on this
        // order, so the two lists must keep the same length and order.
        const QStringList values { "Jane Q. Example", "Robert Manager", "Shipping",
            "Left the loading dock open", "Check the dock at every shift end", "A written warning follows",
            "Forklift Driver", "03/14/2024", "E-20931" };
        const OfficeTest::Fill fill = m_office.fill(dot, values);
        QCOMPARE(fill.reports, QStringList());
        QVERIFY(fill.previewShown);
        const QString doc = fill.notice;
        QCOMPARE(readFile(dot), before); // copied, saved elsewhere
        // The notice is saved as a binary Word file, not in the format of the source.
        QVERIFY(OfficeTest::isCompoundFile(doc));

        // Every value exactly where its placeholder was; all other text unchanged.
        QString expected = m_templateText;
        // Because every tag appears once in the baseline, a single replace per tag gives the whole
        // expected text, and any stray or missing change makes the comparison fail.
        for (int i = 0; i < values.size(); ++i)
            expected.replace(OfficeTest::tags()[i], values[i]);
        QCOMPARE(OfficeTest::catdoc(doc), expected);

        // A second, independent reading: each value appears exactly once, and no '[' is left from
        // a placeholder that was only partly replaced.
        const QString table = OfficeTest::documentText(doc);
        for (const QString& value : values)
            QCOMPARE(table.count(value), 1);
        QVERIFY(!table.contains(QLatin1Char('[')));

        // The office reads it back: no placeholder in any story, every value in the main text.
        Word::Application app = m_office.create();
        Word::Document document = app.Documents().Open(doc);
        const auto stories = document.StoryRanges();
        QVERIFY(!stories.empty());
        // The replacement is empty and the replace argument is 0, so these calls only search; a
        // hit in any story means a placeholder survived.
        for (Word::Range story : stories)
            for (const QString& tag : OfficeTest::tags())
                QVERIFY(!story.Find().Execute(tag, Word::Missing, Word::Missing, Word::Missing, Word::Missing,
                    Word::Missing, Word::Missing, Word::Missing, Word::Missing, QString(), 0));
        // Values are looked for only in the first story, the main text.
        for (const QString& value : values) {
            Word::Find find = Word::Range(stories.front()).Find();
            find.Text(value);
            QVERIFY2(find.Execute(Word::Find::Named { 0 }), qPrintable(value));
        }
        // Closing without saving leaves the notice as the fill wrote it, and the quit lets cleanup
        // find no process left.
        app.ActiveDocument().Close(Word::Document::Named { Word::wdDoNotSaveChanges });
        app.quit();
    });
}

void TestOfficeSurface::values_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown"); // as the independent reader shows it
    QTest::addColumn<QString>("stored"); // in the Word file's text: 0x0B is a line break

    // An empty stored value makes values() skip the check of the Word file's text.
    QTest::addRow("empty") << QString() << QString() << QString();
    // A CR LF pair counts as one break: three lines give two breaks, not four.
    QTest::addRow("CR LF lines") << "first line\r\nsecond line\r\nthird"
                                 << "first line\nsecond line\nthird"
                                 << "\x07"
                                    "first line\x0B"
                                    "second line\x0B"
                                    "third\x07";
    QTest::addRow("CR alone") << "first\rsecond"
                              << "first\nsecond"
                              << "\x07"
                                 "first\x0B"
                                 "second\x07";
    QTest::addRow("LF alone") << "first\nsecond"
                              << "first\nsecond"
                              << "\x07"
                                 "first\x0B"
                                 "second\x07";
    // Vertical tab and form feed become line breaks, like a newline.
    QTest::addRow("vertical tab and form feed") << "one\vtwo\fthree"
                                                << "one\ntwo\nthree"
                                                << "\x07"
                                                   "one\x0B"
                                                   "two\x0B"
                                                   "three\x07";
    // These control characters are dropped entirely rather than turned into breaks.
    QTest::addRow("other control characters")
        << QStringLiteral("a\x01" "b\x08" "c\x0E" "d\x1F" "e") << "abcde" << "abcde";
    const QString accents = QStringLiteral("Zoë Ångström – Łódź, 東京 ✓");
    QTest::addRow("non-ASCII") << accents << accents << accents;
    // The loop appends "word<n> ", where n is the current length modulo 97 (first "word0 ", six
    // characters, then "word6 "), until it reaches at least 10,000; truncate then cuts the
    // overshoot to exactly 10,000.
    QString longValue;
    while (longValue.size() < 10000)
        longValue += QStringLiteral("word%1 ").arg(longValue.size() % 97);
    longValue.truncate(10000);
    QTest::addRow("10,000 characters") << longValue << longValue << longValue;
    // XML markup characters, Word search codes such as ^p and ^&, and regular-expression syntax
    // must all come back literally, not interpreted.
    const QString special = QStringLiteral(R"(& < > " ^ $ \ ^p ^& \n $1 .* [a-z] \t)");
    QTest::addRow("special characters") << special << special << special;
}

void TestOfficeSurface::values()
{
    OfficeTest::guard([&] {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        // Only [Infraction] receives the row's value.
        const OfficeTest::Fill fill
            = m_office.fill(templateCopy(), OfficeTest::tagsWith(QStringLiteral("[Infraction]"), value));
        QCOMPARE(fill.reports, QStringList());
        const QString doc = fill.notice;
        // Everything but the [Infraction] text must still match the template baseline, so a value
        // that spills into its surroundings fails the comparison.
        QString expected = m_templateText;
        expected.replace(QStringLiteral("[Infraction]"), shown);
        QCOMPARE(OfficeTest::catdoc(doc), expected);
        // The empty row has nothing to look for in the Word file's text.
        if (!stored.isEmpty())
            QVERIFY(OfficeTest::wordTextContains(doc, stored));
    });
}

void TestOfficeSurface::everyStory()
{
    OfficeTest::guard([&] {
        // The closing brace closes the file, so its bytes are on disk before the fill opens it.
        const QString source = path(QStringLiteral("stories.fodt"));
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kStoriesDocument);
        }
        // Twice: the second document from the same bytes finds its stories as the first did.
        for (const QString& prefix : { QStringLiteral("value"), QStringLiteral("again") }) {
            QStringList values;
            // The values are the prefix followed by the index: "value0", "value1", and so on.
            for (int i = 0; i < OfficeTest::tags().size(); ++i)
                values << prefix + QString::number(i);
            // [Improvement] sits in the drawing shape; a vertical tab breaks the line, other
            // control characters are left out.
            values[4] = prefix + QStringLiteral(" one\vshape\x02 two\x1B");

            const OfficeTest::Fill fill = m_office.fill(source, values);
            QCOMPARE(fill.reports, QStringList());
            // One attempt means the fill needed no restart of the office.
            QCOMPARE(fill.attempts, 1); // the office did not die under the drawing shape
            const QString doc = fill.notice;
            const QString text = OfficeTest::catdoc(doc);
            // '#' stands for the prefix, so "Header #0 end" becomes "Header value0 end" on the
            // first pass.
            auto holds = [&](QString expected) {
                expected.replace(QLatin1Char('#'), prefix);
                QVERIFY2(text.contains(expected), qPrintable(expected + QLatin1Char('\n') + text));
            };
            QVERIFY2(!text.contains(QLatin1Char('[')), qPrintable(text));
            holds(QStringLiteral("Header #0 end"));
            holds(QStringLiteral("Footer #1 end"));
            // Both letter cases of the department placeholder receive value 2, so the fill matches
            // placeholders without regard to case.
            holds(QStringLiteral("Body #2 and #2 end"));
            holds(QStringLiteral("Frame #3 end"));
            holds(QStringLiteral("Shape # one\nshape two end"));
            // The table cell holds only [JobTitle], value 6; the header's "Also [JobTitle]"
            // receives the same value.
            holds(QStringLiteral("#6"));
            holds(QStringLiteral("Also #6"));
            holds(QStringLiteral("Cell #7 end"));
            // In a drawing shape the break is a paragraph end: a line break would not survive.
            QVERIFY(OfficeTest::wordTextContains(doc, QStringLiteral("Shape %1 one\rshape two end").arg(prefix)));
            // The comment's text is checked in the Word file's text.
            QVERIFY(OfficeTest::wordTextContains(doc, QStringLiteral("Comment ") + prefix + QStringLiteral("8 end")));
        }

        // A story's search stays in its story.
        Word::Application app = m_office.create();
        // The unfilled source is opened here, so the placeholders are still present for the search
        // checks below.
        Word::Document document = app.Documents().Open(source, Word::Missing, true);
        QVERIFY(document.StoryRanges().size() >= 4); // main text, header, footer, frame
        QCOMPARE(document.Shapes().size(), size_t(2));
        // Counts stories with a hit, not occurrences, because each story adds at most the single
        // result of its Execute.
        auto everywhere = [&](const QString& text) {
            int hits = 0;
            for (Word::Range story : document.StoryRanges())
                hits += story.Find().Execute(text, Word::Missing, Word::Missing, Word::Missing, Word::Missing,
                    Word::Missing, Word::Missing, Word::Missing, Word::Missing, QString(), 0);
            return hits;
        };
        // [Manager] occurs only in the footer.
        QCOMPARE(everywhere(QStringLiteral("[Manager]")), 1);
        // Replacing in the main text leaves the header's copy of the placeholder.
        QCOMPARE(everywhere(QStringLiteral("[JobTitle]")), 2);
        // Replace-all on the front story (the main text) changes the cell's [JobTitle] but not the
        // header's, so the count falls from two stories to one.
        QVERIFY(document.StoryRanges().front().Find().Execute(QStringLiteral("[JobTitle]"), Word::Missing,
            Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing,
            Word::Missing, QStringLiteral("in the cell"), Word::wdReplaceAll));
        QCOMPARE(everywhere(QStringLiteral("[JobTitle]")), 1);
        QCOMPARE(everywhere(QStringLiteral("in the cell")), 1);
        // Whole words and letter case when asked.
        Word::Find find = document.StoryRanges().front().Find();
        find.Text(QStringLiteral("[department]"));
        find.MatchCase(true);
        find.Replacement().Text(QStringLiteral("lower"));
        QVERIFY(find.Execute(Word::Find::Named { Word::wdReplaceAll }));
        find.Text(QStringLiteral("Bod"));
        find.MatchWholeWord(true);
        // "Bod" is only part of "Body", so a whole-word search must fail.
        QVERIFY(!find.Execute(Word::Find::Named { 0 }));
        find.Text(QStringLiteral("lower"));
        QVERIFY(find.Execute(Word::Find::Named { 0 }));
        // [DEPARTMENT] still being found shows that the case-sensitive replace touched only the
        // lower-case placeholder.
        find.Text(QStringLiteral("[DEPARTMENT]"));
        QVERIFY(find.Execute(Word::Find::Named { 0 }));

        // A frame's text changed through its shape is what its story then holds.
        auto inFrameStory = [&](const QString& text) {
            int hits = 0;
            for (Word::Range story : document.StoryRanges()) {
                Word::Find f = story.Find();
                f.Text(text);
                hits += f.Execute(Word::Find::Named { 0 });
            }
            return hits;
        };
        QCOMPARE(inFrameStory(QStringLiteral("Frame [Infraction]")), 1);
        // The frame's text is changed through its shape's text range; the counts that follow show
        // the frame's story sees that change.
        for (Word::Shape shape : document.Shapes())
            if (shape.TextFrame().HasText())
                shape.TextFrame().TextRange().Find().Execute(QStringLiteral("Frame"), Word::Missing,
                    Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing,
                    Word::Missing, QStringLiteral("Boxed"), Word::wdReplaceAll);
        QCOMPARE(inFrameStory(QStringLiteral("Frame [Infraction]")), 0);
        QCOMPARE(inFrameStory(QStringLiteral("Boxed [Infraction]")), 1);
        app.quit();
    });
}

void TestOfficeSurface::savesWordFileWhateverTheSource()
{
    OfficeTest::guard([&] {
        const QString source = path(QStringLiteral("plain.fodt"));
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The same bytes as the stories source, opened without any fill.
            f.write(kStoriesDocument);
        }
        const QString doc = path(QStringLiteral("plain.doc"));
        Word::Application app = m_office.create();
        Word::Document document = app.Documents().Open(source);
        document.SaveAs(doc);
        // A second SaveAs onto the same path must succeed rather than fail because the file
        // already exists.
        document.SaveAs(doc); // over an existing file
        document.Close();
        app.quit();
        QVERIFY(OfficeTest::isCompoundFile(doc));
        // Nothing was filled, so the placeholders survive the save, as in the table cell.
        QVERIFY(OfficeTest::catdoc(doc).contains(QStringLiteral("Cell [CurrentDate] end")));
    });
}

void TestOfficeSurface::copyAsPicture_data()
{
    QTest::addColumn<int>("repeat"); // copies of a long paragraph in the details
    QTest::addColumn<int>("pages");
    QTest::addRow("one page") << 0 << 1;
    // 110 copies of the paragraph push the notice onto three pages.
    QTest::addRow("three pages") << 110 << 3;
}

void TestOfficeSurface::copyAsPicture()
{
    OfficeTest::guard([&] {
        QFETCH(int, repeat);
        QFETCH(int, pages);
        QString doc = templateCopy();
        if (repeat > 0) {
            QStringList lines;
            for (int i = 0; i < repeat; ++i)
                lines << QStringLiteral("Line %1 of a long account of what happened.").arg(i + 1);
            const OfficeTest::Fill fill = m_office.fill(
                doc, OfficeTest::tagsWith(QStringLiteral("[Infraction]"), lines.join(QStringLiteral("\r\n"))));
            QCOMPARE(fill.reports, QStringList());
            doc = fill.notice;
        }
        const QByteArray before = readFile(doc);
        // Text set beforehand; finding it unchanged afterwards shows that the picture reached the
        // program without replacing the system clipboard's text.
        QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));

        Word::Application app = m_office.create();
        Word::Document document = app.Documents().Open(doc);
        document.Range().CopyAsPicture();
        // Closed without saving, so the byte comparison at the end can show the file was left as
        // it was.
        app.ActiveDocument().Close(Word::Document::Named { Word::wdDoNotSaveChanges });
        app.quit();

        // The picture is taken after the office has quit.
        const QImage image = Word::PictureHandOver::take();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied before"));
        // Letter pages at 96 dots per inch, one below the other.
        QCOMPARE(image.width(), 816);
        // 8.5 by 11 inches at 96 dots per inch gives 816 by 1056, so three pages give 3168 rows.
        QCOMPARE(image.height(), 1056 * pages);
        // Each page's band of rows needs more than 1000 ink pixels, so a blank page stacked in the
        // picture fails.
        for (int p = 0; p < pages; ++p)
            QVERIFY2(inkIn(image, p * 1056, (p + 1) * 1056) > 1000,
                qPrintable(QStringLiteral("page %1 blank").arg(p)));
        QCOMPARE(readFile(doc), before);
    });
}

void TestOfficeSurface::failures()
{
    OfficeTest::guard([&] {
        // An unknown class name must throw rather than return an empty application.
        QVERIFY_THROWS_EXCEPTION(
            Word::AutomationError, Word::CreateObject(QStringLiteral("Nothing.Application")));

        Word::Application app = m_office.create();
        try {
            // A missing file must throw, with a description that names the file.
            app.Documents().Open(path(QStringLiteral("missing.doc")));
            QFAIL("opened a missing file");
        } catch (const Word::AutomationError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("missing.doc")), qPrintable(e.description()));
        }
        // Files the office cannot read as a document: the path and the reason in words.
        const QString broken = path(QStringLiteral("broken.doc"));
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Only the first 2048 bytes of the template are written.
            f.write(readFile(templateCopy()).left(2048)); // a Word file cut short
        }
        try {
            app.Documents().Open(broken);
            QFAIL("opened a Word file cut short");
        } catch (const Word::AutomationError& e) {
            QCOMPARE(e.description(), QStringLiteral("Cannot open %1: %2").arg(broken, QLatin1String(Word::kNotADocument)));
        }
        try {
            // Both opens failed, so no document is open here.
            app.ActiveDocument();
            QFAIL("an active document without any open");
        } catch (const Word::AutomationError& e) {
            QVERIFY(!e.description().isEmpty());
        }

        // Once a document is closed, its handle must throw, and the description must mention
        // "deleted".
        Word::Document document = app.Documents().Open(templateCopy(), Word::Missing, true);
        document.Close();
        try {
            document.StoryRanges();
            QFAIL("a closed document answered");
        } catch (const Word::AutomationError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("deleted")), qPrintable(e.description()));
        }

        // The pid is read before the quit; the newest process the helper started belongs to this
        // app.
        const qint64 pid = m_office.processes().back();
        app.quit();
        // A failed call spoils the process for reuse: it is ended, not kept for the next.
        QTRY_VERIFY_WITH_TIMEOUT(!OfficeTest::processAlive(pid), OfficeTest::kEventuallyMs);
        // After the quit, the handle throws instead of reaching some other office process.
        QVERIFY_THROWS_EXCEPTION(Word::AutomationError, app.Documents().Open(templateCopy()));
        QVERIFY_THROWS_EXCEPTION(Word::AutomationError, app.quit());
    });
}

void TestOfficeSurface::releasedWithoutQuit()
{
    OfficeTest::guard([&] {
        {
            Word::Application app = m_office.create();
            Word::Document document = app.Documents().Open(templateCopy());
            Word::Range range = document.Range();
            // The handles go without quit; the document and its range outlive the application.
            app.release();
            QVERIFY(!OfficeTest::processAlive(m_office.processes().back()));
            QVERIFY_THROWS_EXCEPTION(Word::AutomationError, range.Find().Execute(Word::Find::Named { 2 }));
        }
        // The exception leaves the scope in the middle of the work, so only the app's destruction
        // during unwinding can end its process before cleanup checks.
        try {
            Word::Application app = m_office.create();
            app.Documents().Open(templateCopy());
            throw std::runtime_error("owner fails half-way");
        } catch (const std::runtime_error&) {
        }
    });
}

// QTEST_MAIN provides main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestOfficeSurface)
#include "TestOfficeSurface.moc"

// A user locale that is not installed here, and a temporary folder with non-ASCII letters.
void TestOfficeSurface::nonAsciiFolderUnderAnUninstalledLocale()
{
    OfficeTest::guard([&] {
        // If this locale can be created, the test cannot show behaviour under a missing locale, so
        // it frees the probe and skips.
        const QByteArray missing("en_ZZ.UTF-8");
        const locale_t probe = ::newlocale(LC_CTYPE_MASK, missing.constData(), locale_t(0));
        if (probe != locale_t(0)) {
            ::freelocale(probe);
            QSKIP("en_ZZ.UTF-8 is installed here");
        }
        // Letters outside ASCII, including CJK, in the folder the notices are written to.
        const QString folder = path(QStringLiteral("Zoë Ærø – 東京"));
        QVERIFY(QDir().mkpath(folder));

        // Offices started from here on see the locale; the standbys were started before.
        const int standbys = OfficeBackend::standbyCount();
        OfficeBackend::setStandbyCount(0);
        OfficeBackend::ShutdownOfficeBackend();
        const QByteArray oldAll = qgetenv("LC_ALL"), oldLang = qgetenv("LANG");
        qputenv("LC_ALL", missing);
        qputenv("LANG", missing);
        qputenv("temp", QFile::encodeName(folder));
        // The scope guard restores the environment and the standbys even when a failed check
        // returns early from the lambda.
        auto restore = qScopeGuard([&] {
            qputenv("LC_ALL", oldAll);
            qputenv("LANG", oldLang);
            qputenv("temp", QFile::encodeName(m_temp.path()));
            OfficeBackend::setStandbyCount(standbys);
            OfficeBackend::StartStandbys();
        });

        const OfficeTest::Fill fill = m_office.fill(
            templateCopy(), OfficeTest::tagsWith(QStringLiteral("[EmployeeName]"), QStringLiteral("Zoë")), true);
        QCOMPARE(fill.reports, QStringList());
        // The notice lands in the non-ASCII folder because "temp" points there.
        QCOMPARE(QFileInfo(fill.notice).path(), folder);
        QVERIFY(OfficeTest::catdoc(fill.notice).contains(QStringLiteral("Zoë")));
        QVERIFY(!fill.picture.isNull());
    });
}
