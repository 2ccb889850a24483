/*
 * Checks the PDF saved from the preview: archive level PDF/A-2b, every font embedded, no problem
 * reported by qpdf, and a valid signature when the SignWith setting names a certificate. The
 * certificate store is made once in initTestCase. Each row writes SignWith and CertStore after the
 * preview is open and before saving, so they are read at save time. Rows naming a certificate the
 * store cannot use expect one report, with no PDF and no hidden file left behind.
 */
#include "NoticeSession.h"
#include "PdfTools.h"
#include "core/Settings.h"
#include "office/OfficeBackend.h"
#include "preview/PreviewWindow.h"

#include <QTest>

using namespace PdfTools;

// The preview's PDFs: PDF/A-2b, and signed when the settings name a certificate.
class TestWindowSaving : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;
    QString m_store;

private slots:
    void initTestCase()
    {
        QVERIFY2(MissingTools().isEmpty(), qPrintable("missing: " + MissingTools().join(' ')));
        m_store = m_out.filePath("store");
        // An empty result means the store was made. With no password, signing never stops for a
        // dialog.
        const QString made = MakeStore(m_store, QString()); // no password: no dialog asks
        QVERIFY2(made.isEmpty(), qPrintable(made));
        OfficeBackend::RegisterOfficeBackend();
    }
    void cleanupTestCase() { OfficeBackend::ShutdownOfficeBackend(); }

    void savedPdf_data()
    {
        QTest::addColumn<QString>("signWith");
        // In each failing row, %1 is replaced by the PDF path and %2 by the store path before
        // comparing.
        QTest::addColumn<QString>("report"); // the start of the one report, or none
        QTest::addRow("not signed") << QString() << QString();
        QTest::addRow("signed") << "Jane Signer" << QString();
        QTest::addRow("no such certificate") << "Nobody"
                                             << "Cannot sign %1: the certificate store %2 has no "
                                                "certificate \"Nobody\"; it holds ";
        QTest::addRow("expired") << "Old Signer"
                                 << "Cannot sign %1: the certificate \"Old Signer\" expired on ";
    }
    void savedPdf()
    {
        QFETCH(QString, signWith);
        QFETCH(QString, report);
        NoticeSession s;
        s.start(false);
        s.fillSample();
        QVERIFY(s.click());
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("SignWith"), signWith);
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("CertStore"), m_store);
        // The file is named after the data tag with its spaces turned into dashes, e.g.
        // "no-such-certificate.pdf".
        const QString pdf
            = s.save(m_out.filePath(QString(QTest::currentDataTag()).replace(' ', '-') + ".pdf"));
        if (!report.isEmpty()) {
            QCOMPARE(s.boxes.reports().size(), 1);
            QVERIFY2(
                s.boxes.reports()[0].startsWith(QString(report).replace("%1", pdf).replace("%2", m_store)),
                qPrintable(s.boxes.reports()[0]));
            // A failed signature must leave neither the target nor any hidden .brindlemark file in
            // the folder.
            QVERIFY(!QFileInfo::exists(pdf));
            QCOMPARE(
                QDir(m_out.path()).entryList({ ".brindlemark*" }, QDir::Files | QDir::Hidden), QStringList());
            s.back();
            return;
        }
        QCOMPARE(s.boxes.reports(), QStringList());
        QCOMPARE(ArchiveLevel(pdf), "2B");
        QCOMPARE(UnembeddedFonts(pdf), QStringList());
        QCOMPARE(QpdfProblem(pdf), QString());
        const QString signatures = Signatures(pdf, m_store);
        if (signWith.isEmpty()) {
            // Without a certificate name the PDF is still written, but with no signature.
            QVERIFY2(signatures.contains("does not contain any signatures"), qPrintable(signatures));
        } else {
            for (const char* said :
                { "Total document signed", "Signature is Valid", "Certificate is Trusted" })
                QVERIFY2(signatures.contains(QLatin1String(said)), qPrintable(signatures));
        }
        s.back();
    }
};

QTEST_MAIN(TestWindowSaving)
#include "TestWindowSaving.moc"
