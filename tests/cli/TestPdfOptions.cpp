/*
 * Runs the program's fill command to write PDF notices (plain, archival, or signed) and checks
 * each result with outside tools from PdfTools: archive level, unembedded fonts, qpdf's findings
 * and the signature report. initTestCase has to run first. It stops if a tool is missing, and it
 * builds a certificate store and password file that the signing slots point at. write() turns one
 * row of options into a single-notice or two-row batch run and returns the files that run left
 * behind. The other slots are data-driven and compare exit code, error text and written files.
 */
#include "CliRun.h"
#include "PdfTools.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace PdfTools;

// PDF/A and signed PDFs from the command line, checked by independent tools.
class TestPdfOptions : public QObject
{
    Q_OBJECT

    CliRunner m_cli;
    // Holds every output, CSV file, store and fixture folder, and is deleted along with the test
    // object.
    QTemporaryDir m_out;
    QString m_store;
    QString m_passwordFile;

    // Hidden files are listed too, so a hidden leftover from a refused or failed write would still
    // make the comparison fail.
    QStringList files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The notices of one run: one notice at `name`, or a batch of two rows into `name`.
    QStringList write(const QString& name, bool batch, const QStringList& more, CliResult* result)
    {
        // For a batch, `target` is the folder the notices go into; otherwise it is the notice's
        // own file.
        const QString target = m_out.filePath(name);
        QStringList args { "fill", "--output", target };
        // Only signed runs are recorded, because signedAndStillArchived reads the register
        // afterwards and the other runs would only add to it.
        if (!more.contains(QStringLiteral("--sign")))
            args << "--no-register"; // a signed notice's record is looked at
        if (batch) {
            // The CSV goes at the top of m_out, named after `name` with slashes turned into
            // dashes. For example, "refused-x/notices" gives "refused-x-notices.csv", so the CSV
            // never lands in the folder that files() counts.
            const QString data = m_out.filePath(QString(name).replace('/', '-') + ".csv");
            QFile csv(data);
            csv.open(QIODevice::WriteOnly);
            // Two data rows, so a batch that succeeds yields exactly two PDFs.
            csv.write("EmployeeName,Manager\nAda Lovelace,Charles\nAlan Turing,Max\n");
            csv.close();
            args << "--data" << data << "--format"
                 << "pdf";
        } else {
            args << "--set"
                 << "EmployeeName=Ada Lovelace";
        }
        *result = m_cli.run(args + more);
        // An empty list means nothing was written, which signingRefused relies on.
        if (!batch)
            return QFileInfo::exists(target) ? QStringList { target } : QStringList();
        QStringList written;
        // A batch folder that was never created lists as empty.
        for (const QString& file : files(target))
            written << target + '/' + file;
        return written;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(MissingTools().isEmpty(), qPrintable("missing: " + MissingTools().join(' ')));
        m_store = m_out.filePath("store");
        // MakeStore returns an empty string on success and a message otherwise.
        const QString made = MakeStore(m_store, "s3cret pass");
        QVERIFY2(made.isEmpty(), qPrintable(made));
        m_passwordFile = m_store + "/.pw";
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addRow("unknown kind") << QStringList { "--pdf", "pdfa" } << "--pdf must be plain or archive";
        QTest::addRow("store without --sign")
            << QStringList { "--cert-store", "." } << "--cert-store needs --sign";
        QTest::addRow("password without --sign")
            << QStringList { "--sign-password-file", "pw" } << "--sign-password-file needs --sign";
        QTest::addRow("signing a .doc") << QStringList { "--sign", "Jane Signer", "--output", "notice.doc" }
                                        << "--sign signs PDF notices";
        QTest::addRow("unreadable password file")
            << QStringList { "--sign", "Jane Signer", "--sign-password-file", "/nonexistent/pw" }
            << "cannot read the password file /nonexistent/pw";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const QString target = m_out.filePath("usage.pdf");
        // Adds an output path unless the row names its own. For example, "signing a .doc" writes
        // to notice.doc, so usage.pdf must still be absent afterwards.
        const QStringList output = args.contains("--output") ? QStringList() : QStringList { "--output", target };
        const CliResult r = m_cli.run(QStringList { "fill" } + output + args);
        // Status 2 marks a usage error, and the target check shows the run refused before writing
        // anything.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("brindlemark: " + error), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(target));
    }

    void archiveOrPlain_data()
    {
        QTest::addColumn<bool>("batch");
        // "0" writes PdfA=0 into the settings file, which turns archiving off unless --pdf archive
        // is given. An empty level means the PDF must carry no archive level.
        QTest::addColumn<QString>("setting"); // PdfA in the settings store, or none
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("level");
        QTest::addRow("one notice") << false << QString() << QStringList() << "2B";
        QTest::addRow("batch") << true << QString() << QStringList() << "2B";
        QTest::addRow("--pdf plain") << false << QString() << QStringList { "--pdf", "plain" } << QString();
        QTest::addRow("batch --pdf plain")
            << true << QString() << QStringList { "--pdf", "plain" } << QString();
        QTest::addRow("PdfA=0") << true << "0" << QStringList() << QString();
        QTest::addRow("PdfA=0 --pdf archive") << false << "0" << QStringList { "--pdf", "archive" } << "2B";
    }
    void archiveOrPlain()
    {
        QFETCH(bool, batch);
        QFETCH(QString, setting);
        QFETCH(QStringList, options);
        QFETCH(QString, level);
        // The settings file is removed before each row so that one row's PdfA setting cannot carry
        // over into the next.
        const QString ini = m_cli.config() + "/Quenbry/Quenbry.ini";
        QDir().mkpath(QFileInfo(ini).path());
        QFile::remove(ini);
        if (!setting.isEmpty()) {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Brindlemark]\nPdfA=" + setting.toUtf8() + "\n");
        }
        CliResult r;
        // The data tag becomes the file name, e.g. "PdfA=0 --pdf archive" gives
        // "PdfA=0---pdf-archive.pdf"; a batch gets no suffix because it is a folder.
        const QString name = QString(QTest::currentDataTag()).replace(' ', '-') + (batch ? "" : ".pdf");
        const QStringList pdfs = write(name, batch, options, &r);
        // This removal comes before any check, since a failing QVERIFY returns at once and would
        // otherwise leave the setting behind.
        QFile::remove(ini);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(pdfs.size(), batch ? 2 : 1);
for (const QString& pdf : pdfs) {
            QCOMPARE(ArchiveLevel(pdf), level);
            QCOMPARE(UnembeddedFonts(pdf), QStringList());
            QCOMPARE(QpdfProblem(pdf), QString());
        }
    }

    void signedAndStillArchived_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("name");
        QTest::addRow("one notice, by nickname") << false << "Jane Signer";
        QTest::addRow("batch, by subject") << true << "CN=Jane Signer,O=Example";
    }
    void signedAndStillArchived()
    {
        QFETCH(bool, batch);
        QFETCH(QString, name);
        CliResult r;
        // The output is "signed-one.pdf" for one notice or the folder "signed-batch"; since --sign
        // is passed, write() keeps these runs in the register.
        const QStringList pdfs = write(QStringLiteral("signed-%1").arg(batch ? "batch" : "one.pdf"), batch,
            { "--sign", name, "--cert-store", m_store, "--sign-password-file", m_passwordFile }, &r);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString()); // nothing from the libraries either
        QCOMPARE(pdfs.size(), batch ? 2 : 1);
        // The register keeps who signed each.
        const QString listed = m_cli.run({ "register", "list", "--format", "json" }).out;
        // Matches a signer written as 32 uppercase hex pairs joined by colons.
        const QRegularExpression signer(QStringLiteral("\"signer\": \"([0-9A-F]{2}:){31}[0-9A-F]{2}\""));
        for (const QString& pdf : pdfs)
            QVERIFY2(listed.contains(QStringLiteral("\"file\": \"%1\"").arg(pdf)), qPrintable(listed));
        // At least one signer per PDF, because the listing covers every record in the shared
        // register, not just this run's.
        QVERIFY2(listed.count(signer) >= pdfs.size(), qPrintable(listed));
        for (const QString& pdf : pdfs) {
            // Signatures checks the PDF against m_store, so "Trusted" means the chain leads to
            // that store's authority.
            const QString report = Signatures(pdf, m_store);
            for (const char* said : { "Signer Certificate Common Name: Jane Signer", "Total document signed",
                     "Signature is Valid", "Certificate is Trusted" })
                QVERIFY2(report.contains(QLatin1String(said)), qPrintable(said + ("\n" + report)));
            QCOMPARE(ArchiveLevel(pdf), "2B");
            QCOMPARE(UnembeddedFonts(pdf), QStringList());
            QCOMPARE(QpdfProblem(pdf), QString());

            // One byte of the signed part changed: the signature no longer holds.
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // The archive marker lies inside the signed byte range, so changing it must break the
            // digest.
            const int at = bytes.indexOf("<pdfaid:part>2<");
            QVERIFY(at > 0);
            // "<pdfaid:part>" is 13 characters long, so at + 13 is the "2", which becomes "3".
            bytes[at + 13] = '3';
            QVERIFY(f.seek(0));
            // The rewrite has the same length as the original, so overwriting from offset 0 leaves
            // no tail to truncate.
            f.write(bytes);
            f.close();
            const QString changed = Signatures(pdf, m_store);
            QVERIFY2(!changed.contains("Signature is Valid"), qPrintable(changed));
            QVERIFY2(changed.contains("Signature Validation: Digest Mismatch"), qPrintable(changed));
        }
    }

    // Each refusal is one line, and no file is written.
    void signingRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("store"); // relative to the test's folder
        QTest::addColumn<QString>("line");
        // Each expected line is a substring that must appear after the "cannot sign: " prefix.
        QTest::addRow("no such certificate") << "Nobody"
                                             << "s3cret pass"
                                             << "store"
                                             << "has no certificate \"Nobody\"; it holds \"Test CA\", "
                                                "\"Jane Signer\", \"Old Signer\"";
        QTest::addRow("wrong password") << "Jane Signer"
                                        << "guess"
                                        << "store"
                                        << "is wrong";
        QTest::addRow("expired") << "Old Signer"
                                 << "s3cret pass"
                                 << "store"
                                 << "\"Old Signer\" expired on ";
        QTest::addRow("no store") << "Jane Signer"
                                  << "s3cret pass"
                                  << "nowhere"
                                  << "there is no such folder";
        QTest::addRow("not a store") << "Jane Signer"
                                     << "s3cret pass"
                                     << "empty"
                                     << "it holds no certificate database (cert9.db)";
        QTest::addRow("damaged store") << "Jane Signer"
                                       << "s3cret pass"
                                       << "damaged"
                                       << "it is not an NSS store";
    }
    void signingRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, store);
        QFETCH(QString, line);
        // Fixtures for the last two rows. "empty" holds no database files, while "damaged" holds
        // both database files filled with plain text. Opening them WriteOnly truncates, so
        // repeating this for every row is harmless.
        QDir().mkpath(m_out.filePath("empty"));
        QDir().mkpath(m_out.filePath("damaged"));
        for (const char* file : { "damaged/cert9.db", "damaged/key4.db" }) {
            QFile damaged(m_out.filePath(file));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("not a database\n");
        }
        const QString passwordFile = m_out.filePath("password");
        QFile f(passwordFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The password is written followed by a newline, the way such a file is usually saved.
        f.write(password.toUtf8() + '\n');
        f.close();
        // Each refusal is tried for a single notice and for a batch, and both must end before any
        // file appears.
        for (bool batch : { false, true }) {
            // The folder is created beforehand so that files() lists a real, empty folder; a
            // batch's output folder goes inside it.
            const QString folder = m_out.filePath(QStringLiteral("refused-%1").arg(batch));
            QDir().mkpath(folder);
            CliResult r;
            const QStringList pdfs
                = write(QStringLiteral("refused-%1/notice%2").arg(batch).arg(batch ? "s" : ".pdf"), batch,
                    { "--sign", name, "--cert-store", m_out.filePath(store), "--sign-password-file",
                        passwordFile },
                    &r);
            QCOMPARE(r.code, 2);
            QVERIFY2(
                r.err.startsWith("brindlemark: cannot sign: ") && r.err.contains(line), qPrintable(r.err));
            // Exactly one newline means the refusal is a single line with nothing added by the
            // libraries.
            QCOMPARE(r.err.count('\n'), 1);
            QCOMPARE(pdfs, QStringList());
            QCOMPARE(files(folder), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(TestPdfOptions)
#include "TestPdfOptions.moc"
