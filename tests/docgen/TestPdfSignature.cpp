#include "PdfTools.h"
#include "docgen/NoticeExport.h"
#include "docgen/PdfSignature.h"

#include <QTemporaryDir>
#include <QTest>

// The signature's certificate, and a signing that fails, without an office: the converter
// writes the "PDF" itself.
class TestPdfSignature : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_store;

private slots:
    void initTestCase()
    {
        QVERIFY2(PdfTools::MissingTools().isEmpty(), qPrintable(PdfTools::MissingTools().join(' ')));
        m_store = m_dir.filePath("store");
        const QString made = PdfTools::MakeStore(m_store, QString());
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QCOMPARE(PdfSignature::use({ "Jane Signer", m_store, QString() }), std::nullopt);
    }

    // What the register is to keep: the fingerprint certutil shows for the certificate.
    void fingerprintIsTheCertificates()
    {
        const QString listed
            = PdfTools::Tool("certutil", { "-L", "-d", "sql:" + m_store, "-n", "Jane Signer" })
                  .out.simplified();
        const QString shown = listed.section("Fingerprint (SHA-256): ", 1).section(' ', 0, 0);
        QCOMPARE(shown.size(), 95);
        QCOMPARE(PdfSignature::fingerprint(), shown);
    }

    // A PDF that cannot be signed takes neither the notice's name nor a hidden one beside it,
    // and a notice already there stays as it was.
    void failedSigningLeavesNothing_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addRow("new") << false;
        QTest::addRow("replacing") << true;
    }
    void failedSigningLeavesNothing()
    {
        QFETCH(bool, existing);
        const QString folder = m_dir.filePath(QTest::currentDataTag());
        QDir().mkpath(folder);
        const QString target = folder + "/notice.pdf";
        if (existing) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("%PDF-1.4 the old notice\n");
        }
        const auto failure = SaveNotice(m_dir.filePath("store/.pw"), target, FileOps::Existing::Replace,
            [](const QString&, const QString& out, int) {
                QFile written(out);
                written.open(QIODevice::WriteOnly);
                written.write("%PDF-1.4 cut short");
            });
        QVERIFY(failure);
        QCOMPARE(failure->action, "sign");
        QCOMPARE(failure->file, target);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            existing ? QStringList { "notice.pdf" } : QStringList());
        if (existing) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), "%PDF-1.4 the old notice\n");
        }
    }
};

QTEST_GUILESS_MAIN(TestPdfSignature)
#include "TestPdfSignature.moc"
