/*
 * Calls the command line's pieces directly, with no child process and no office: argument routing,
 * ParseCsv for delimited text, SheetXml::read for a flat sheet's XML, NoticeFileName for output
 * names, and NoticeFields for the field list. Both parsers fill a std::vector of CsvRecord whose
 * values, line and row the slots compare with expected tables. Data-driven slots keep their inputs
 * in their _data functions, and each row is checked on its own.
 */
#include "cli/CommandLine.h"
#include "cli/CsvReader.h"
#include "cli/OutputName.h"
#include "cli/SheetXml.h"
#include "core/NoticeFields.h"

#include <QTest>

using Records = QList<QStringList>;

// The data file's reading and the notices' file names, without an office.
class TestCsvAndNames : public QObject
{
    Q_OBJECT

private slots:
    void routesArguments_data();
    void routesArguments();
    void parsesRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Records>("expected");
        QTest::addRow("plain LF") << QByteArray("a,b\n1,2\n") << Records { { "a", "b" }, { "1", "2" } };
        QTest::addRow("CRLF, no final break") << QByteArray("a,b\r\n1,2") << Records { { "a", "b" }, { "1", "2" } };
        QTest::addRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "a\n1\n") << Records { { "a" }, { "1" } };
        QTest::addRow("quoted comma") << QByteArray("\"x,y\",z\n") << Records { { "x,y", "z" } };
        QTest::addRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\"\n") << Records { { "say \"hi\"" } };
        QTest::addRow("line breaks kept in quotes")
            << QByteArray("\"one\r\ntwo\nthree\",x\r\n") << Records { { "one\r\ntwo\nthree", "x" } };
        QTest::addRow("empty values") << QByteArray("a,,\n\"\",x\n") << Records { { "a", "", "" }, { "", "x" } };
        QTest::addRow("rows of only separators or blanks skipped")
            << QByteArray("a,b\n,,\n  ,\t\n\"\",\"\"\n1,2\n") << Records { { "a", "b" }, { "1", "2" } };
        QTest::addRow("semicolons") << QByteArray("a;b\n\"x;y\";2,5\n") << Records { { "a", "b" }, { "x;y", "2,5" } };
        QTest::addRow("tabs") << QByteArray("a\tb\n1,5\t2\n") << Records { { "a", "b" }, { "1,5", "2" } };
        // The length is passed explicitly because the bytes contain zeros that would end the
        // literal early: 2 bytes of mark plus 14 of text.
        QTest::addRow("UTF-16 LE with BOM") << QByteArray("\xFF\xFE" "a\0;\0b\0\n\0\xEB\0;\0" "2\0", 16)
                                            << Records { { "a", "b" }, { "ë", "2" } };
        QTest::addRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF\0a\0,\0b\0\n\0\xEB\0,\0" "2", 16)
                                            << Records { { "a", "b" }, { "ë", "2" } };
        QTest::addRow("Windows-1252") << QByteArray("Name\nZo\xEB \x80 \x93q\x94\n") << Records { { "Name" }, { "Zoë € “q”" } };
        QTest::addRow("blank lines skipped") << QByteArray("a\n\n\r\nb\n") << Records { { "a" }, { "b" } };
        QTest::addRow("non-ASCII") << QByteArray("Zoë,Ægir 😀\n") << Records { { "Zoë", "Ægir 😀" } };
        QTest::addRow("empty file") << QByteArray() << Records {};
        QTest::addRow("blanks around quoted values")
            << QByteArray("a, \"b, c\" ,d\n\t\"x\"\t,y\n") << Records { { "a", "b, c", "d" }, { "x", "y" } };
        // The same 14 bytes without a mark must still be read as UTF-16.
        QTest::addRow("UTF-16 LE without BOM") << QByteArray("a\0;\0b\0\n\0\xEB\0;\0"
                                                             "2\0",
            14) << Records { { "a", "b" }, { "ë", "2" } };
        QTest::addRow("UTF-16 BE without BOM") << QByteArray("\0a\0,\0b\0\n\0\xEB\0,\0"
                                                             "2",
            14) << Records { { "a", "b" }, { "ë", "2" } };
    }
    void parsesRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Records, expected);
        std::vector<CsvRecord> records;
        QString error;
        QString note;
        // QChar() gives no delimiter, so the parser picks one itself, as the semicolon and tab
        // rows show; note receives any remark about the encoding.
        QVERIFY2(ParseCsv(bytes, &records, &error, QChar(), &note), qPrintable(error));
        // Only rows whose tag begins with "Windows" may produce a note.
        QCOMPARE(note.isEmpty(), !QByteArray(QTest::currentDataTag()).startsWith("Windows"));
        Records got;
        for (const auto& r : records)
            got << r.values;
        QCOMPARE(got, expected);
    }

    void delimiterGivenOverridesTheHeader()
    {
        std::vector<CsvRecord> records;
        QString error;
        // A given comma wins even though the header would also split on semicolons.
        QVERIFY(ParseCsv("a;b,c\n1;2,3\n", &records, &error, QLatin1Char(',')));
        QCOMPARE(records[0].values, QStringList({ "a;b", "c" }));
    }

    void recordsKnowTheirLine()
    {
        std::vector<CsvRecord> records;
        QString error;
        QVERIFY(ParseCsv("h\n\"a\nb\"\n\nc\n", &records, &error));
        QCOMPARE(records.size(), size_t(3));
        QCOMPARE(records[1].line, 2);
        QCOMPARE(records[2].line, 5);
        // Counting rows, "h" is 1, "a\nb" is 2, the blank is 3 and "c" is 4, one less than its
        // line.
        QCOMPARE(records[2].row, 4); // a sheet's row: the line break inside a cell is no row
    }

    // A sheet as the office writes it flat: the first visible one, rows repeated, a cell
    // merged over rows and columns giving its value to each, spaces and line breaks kept.
    void readsASheetAsShown()
    {
        // The sheet "Old" is hidden by its table style ta1; "Staff" holds a three-cell header, a
        // row repeated twice with one empty cell, a cell spanning two columns and two rows whose
        // covered places follow, and a large block of repeated empty rows.
        const QByteArray xml
            = "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
              " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
              " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
              " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"><office:automatic-styles>"
              "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties "
              "table:display=\"false\"/>"
              "</style:style></office:automatic-styles><office:body><office:spreadsheet>"
              "<table:table table:name=\"Old\" table:style-name=\"ta1\"><table:table-row><table:table-cell>"
              "<text:p>x</text:p></table:table-cell></table:table-row></table:table>"
              "<table:table table:name=\"Staff\"><table:table-row><table:table-cell><text:p>a</text:p>"
              "</table:table-cell><table:table-cell><text:p>b</text:p></table:table-cell><table:table-cell>"
              "<text:p>c</text:p></table:table-cell></table:table-row>"
              "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/></table:table-row>"
              "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" "
              "table:number-rows-spanned=\"2\">"
              "<text:p>Ann<text:s text:c=\"2\"/>Lee</text:p><text:p>2nd</text:p></table:table-cell>"
              "<table:covered-table-cell/><table:table-cell><text:p>1</text:p></table:table-cell></"
              "table:table-row>"
              "<table:table-row><table:covered-table-cell "
              "table:number-columns-repeated=\"2\"/><table:table-cell>"
              "<text:p>2</text:p></table:table-cell></table:table-row>"
              "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell/></table:table-row>"
              "</table:table></office:spreadsheet></office:body></office:document>";
        std::vector<CsvRecord> records;
        QString error;
        // An empty sheet name picks the first visible sheet, so the hidden "Old" is passed over.
        QVERIFY2(SheetXml::read(xml, QString(), &records, &error), qPrintable(error));
        Records got;
        QList<int> rows;
        for (const auto& r : records)
            got << r.values, rows << r.row;
        QCOMPARE(got,
            (Records { { "a", "b", "c" }, { "Ann  Lee\n2nd", "Ann  Lee\n2nd", "1" },
                { "Ann  Lee\n2nd", "Ann  Lee\n2nd", "2" } }));
        // Rows 2 and 3 are the empty repeated rows and give no records; the merged cell fills rows
        // 4 and 5, and the 1048570 trailing empty rows add nothing.
        QCOMPARE(rows, (QList<int> { 1, 4, 5 }));
        // Naming a sheet reads it even when hidden.
        QVERIFY(SheetXml::read(xml, QStringLiteral("Old"), &records, &error));
        QVERIFY(!SheetXml::read(xml, QStringLiteral("New"), &records, &error));
        // The error lists every sheet by name, hidden ones included.
        QCOMPARE(error, QStringLiteral("it has no sheet \"New\"; its sheets are Old, Staff"));
    }

    void rejectsMalformedText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addRow("unclosed quote") << QByteArray("a\n\"open,x\n") << "line 2: a quoted value is not closed";
        QTest::addRow("text after closing quote") << QByteArray("\"a\"b\n") << "line 1: text after the closing quote";
        QTest::addRow("stray quote") << QByteArray("ab\"c\n") << "line 1: a quote inside a value";
    }
    void rejectsMalformedText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        std::vector<CsvRecord> records;
        QString error;
        QVERIFY(!ParseCsv(bytes, &records, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void namesFiles_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // With no last row given, numbers are padded to three digits; 1234 keeps all four.
        QTest::addRow("spaces become hyphens") << 12 << "John Smith" << "012-John-Smith.pdf";
        QTest::addRow("runs of spaces, ends trimmed") << 1 << "  Ann   Lee " << "001-Ann-Lee.pdf";
        QTest::addRow("punctuation dropped") << 3 << "O'Brien, Pat (Jr.)" << "003-OBrien-Pat-Jr.pdf";
        // Slashes and dots are dropped, so a name can never lead outside the output folder.
        QTest::addRow("no way out of the folder") << 4 << "../../etc/passwd" << "004-etcpasswd.pdf";
        QTest::addRow("dots and slashes only") << 5 << "/.." << "005.pdf";
        QTest::addRow("empty name") << 6 << "" << "006.pdf";
        QTest::addRow("non-ASCII letters kept") << 7 << "Zoë Ærø" << "007-Zoë-Ærø.pdf";
        QTest::addRow("four digits") << 1234 << "Al" << "1234-Al.pdf";
        QTest::addRow("line break and tab") << 8 << "A\nB\tC" << "008-A-B-C.pdf";
        // Only the first 80 characters of the name are kept after the number.
        QTest::addRow("long name cut") << 9 << QString(300, QLatin1Char('x')) << "009-" + QString(80, 'x') + ".pdf";
        QTest::addRow("Devanagari vowel signs kept") << 10 << "प्रिया शर्मा" << "010-प्रिया-शर्मा.pdf";
        QTest::addRow("combining accent, composed") << 11 << "Zoe\u0308" << "011-Zoë.pdf";
        QTest::addRow("Hangul") << 12 << "김 민준" << "012-김-민준.pdf";
        QTest::addRow("letters beyond 16 bits") << 13 << "𐐀𐐨 x" << "013-𐐀𐐨-x.pdf";
        // The four code points form one letter; 79 plus 4 exceeds 80, so the whole letter is
        // dropped rather than split.
        QTest::addRow("cut between letters, not inside one")
            << 14 << QString(79, QLatin1Char('x')) + "प्रि" << "014-" + QString(79, 'x') + ".pdf";
    }
    void namesFiles()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(NoticeFileName(row, name, QStringLiteral("pdf")), expected);
    }

    // Row numbers as wide as the largest one, so that a listing sorts them.
    void padsRowNumbersToTheLargest_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<QString>("expected");
        // The width is the digit count of the last row, at least three: 12 gives 3, 1000 gives 4
        // and 123456 gives 6.
        QTest::addRow("small batch") << 7 << 12 << "007-Al.doc";
        QTest::addRow("1000 rows") << 7 << 1000 << "0007-Al.doc";
        QTest::addRow("1000 rows, last") << 1000 << 1000 << "1000-Al.doc";
        QTest::addRow("123456 rows") << 42 << 123456 << "000042-Al.doc";
    }
    void padsRowNumbersToTheLargest()
    {
        QFETCH(int, row);
        QFETCH(int, lastRow);
        QFETCH(QString, expected);
        QCOMPARE(NoticeFileName(row, QStringLiteral("Al"), QStringLiteral("doc"), lastRow), expected);
    }

    void sameNamesStayApart()
    {
        QCOMPARE_NE(NoticeFileName(1, "Ann Lee", "doc"), NoticeFileName(2, "Ann Lee", "doc"));
        // Empty names give 001.doc and 010.doc, told apart by the number alone.
        QCOMPARE_NE(NoticeFileName(1, "", "doc"), NoticeFileName(10, "", "doc"));
    }

    void fieldsByNameInAnyCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("field");
        // Indices follow the order of NoticeFields::names(): EmployeeName 0, Manager 1,
        // CurrentDate 7, EmployeeID 8.
        QTest::addRow("exact") << "EmployeeName" << 0;
        QTest::addRow("lower") << "manager" << 1;
        QTest::addRow("upper") << "EMPLOYEEID" << 8;
        QTest::addRow("mixed") << "cUrReNtDaTe" << 7;
        QTest::addRow("unknown") << "Salary" << -1;
        // The bracketed form is a tag, not a name, so it finds no field.
        QTest::addRow("placeholder is no name") << "[Manager]" << -1;
    }
    void fieldsByNameInAnyCase()
    {
        QFETCH(QString, name);
        QFETCH(int, field);
        QCOMPARE(NoticeFields::indexOf(name), field);
    }

    void tagsInFieldOrder()
    {
        QCOMPARE(NoticeFields::names(),
            QStringList({ "EmployeeName", "Manager", "Department", "Infraction", "Improvement", "Consequences",
                "JobTitle", "CurrentDate", "EmployeeID" }));
        // Index 5 is Consequences, wrapped in brackets.
        QCOMPARE(NoticeFields::tag(5), QStringLiteral("[Consequences]"));
    }
};

// Which arguments start the window: none, or only Qt's own window options.
void TestCsvAndNames::routesArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("commandLine");
    QTest::addRow("none") << QStringList {} << false;
    QTest::addRow("platform and its value") << QStringList { "-platform", "offscreen" } << false;
    QTest::addRow("style=") << QStringList { "-style=fusion", "-reverse" } << false;
    QTest::addRow("-v") << QStringList { "-v" } << true;
    QTest::addRow("-version") << QStringList { "-version" } << true;
    QTest::addRow("-h") << QStringList { "-h" } << true;
    QTest::addRow("a command") << QStringList { "fill" } << true;
    // A window option followed by anything that is not one sends the whole line to the command
    // line.
    QTest::addRow("window option, then another") << QStringList { "-platform", "offscreen", "-x" } << true;
    QTest::addRow("a file name") << QStringList { "notice.doc" } << true;
}
void TestCsvAndNames::routesArguments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, commandLine);
    // argv[0] is the program name, as a real main receives it.
    std::vector<QByteArray> bytes { "brindlemark" };
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    // Pointers are taken only after bytes is complete, so no later push_back can move the buffers
    // they point into.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    QCOMPARE(CommandLine::wanted(int(argv.size()), argv.data()), commandLine);
}

QTEST_GUILESS_MAIN(TestCsvAndNames)
#include "TestCsvAndNames.moc"
