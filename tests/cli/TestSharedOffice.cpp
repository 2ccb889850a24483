#include "cli/NoticeWriter.h"
#include "cli/SharedOffice.h"
#include "office/OfficeBackend.h"
#include "OfficeTest.h"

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

    static QString pdfText(const QString& path)
    {
        const std::unique_ptr<Poppler::Document> pdf(Poppler::Document::load(path));
        QString text;
        for (int i = 0; pdf && i < pdf->numPages(); ++i)
            text += std::unique_ptr<Poppler::Page>(pdf->page(i))->text(QRectF());
        return text;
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
        QTest::addColumn<QStringList>("calls"); // Open and SaveAs, in order
        QTest::addRow("pdf") << "pdf" << QStringList { "Open", "SaveAs", "SaveAs" };
        QTest::addRow("doc") << "doc" << QStringList { "Open", "SaveAs" };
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
        QCOMPARE(seen, calls);
        QVERIFY(QFileInfo(job.target).size() > 0);
        if (suffix == QLatin1String("pdf"))
            QVERIFY(pdfText(job.target).contains(QStringLiteral("Kept")));
    }

    // An office that dies under the fill: the notice is made again on a fresh office and
    // written; a second death in the same notice is its one error line.
    void officeKilledDuringTheFill()
    {
        for (int deaths : { 1, 2 }) {
            std::vector<qint64> killed;
            OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
                if (member == QLatin1String("Execute") && int(killed.size()) < deaths
                    && std::find(killed.begin(), killed.end(), pid) == killed.end()) {
                    killed.push_back(pid);
                    ::kill(pid_t(pid), SIGKILL);
                    OfficeTest::survivors({ pid });
                }
            });
            NoticeJob job;
            job.values = QStringList(9, QStringLiteral("Dana Keyes"));
            job.target = m_dir.filePath(QStringLiteral("killed%1.doc").arg(deaths));
            const std::optional<Failure> failure = WriteNotice(job);
            OfficeBackend::setCallHook(nullptr);
            QCOMPARE(int(killed.size()), deaths);
            if (deaths == 1) {
                QVERIFY2(!failure, qPrintable(failure ? failure->reportText() : QString()));
                QVERIFY(OfficeTest::catdoc(job.target).contains(QStringLiteral("Dana Keyes")));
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
