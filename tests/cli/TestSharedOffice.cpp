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
        SharedOffice::setCreationsPerOffice(4); // a PDF takes two: the fill and the export
        std::vector<qint64> offices;
        for (int i = 1; i <= 5; ++i) {
            NoticeJob job;
            job.values = QStringList(9, QString());
            job.values[0] = QStringLiteral("Person %1").arg(i);
            job.target = m_dir.filePath(QStringLiteral("notice%1.pdf").arg(i));
            QCOMPARE(WriteNotice(job), QStringList());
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
            const QStringList errors = WriteNotice(job);
            OfficeBackend::setCallHook(nullptr);
            QCOMPARE(int(killed.size()), deaths);
            if (deaths == 1) {
                QCOMPARE(errors, QStringList());
                QVERIFY(OfficeTest::catdoc(job.target).contains(QStringLiteral("Dana Keyes")));
            } else {
                QCOMPARE(errors.size(), 1);
                QVERIFY2(errors[0].contains(QStringLiteral("killed by signal 9")), qPrintable(errors[0]));
                QVERIFY(!QFileInfo::exists(job.target));
            }
            QCOMPARE(QDir(m_dir.filePath("work")).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(TestSharedOffice)
#include "TestSharedOffice.moc"
