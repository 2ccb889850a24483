#include "core/FileOps.h"
#include "core/FormatCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void le(QByteArray& b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A zip as an office writes it: one entry stored, one deflated.
QByteArray Zip()
{
    struct Entry
    {
        QByteArray name, data;
        bool deflate;
    };
    const Entry entries[] = { { "mimetype", "application/vnd.oasis.opendocument.text", false },
        { "content.xml", QByteArray(3000, 'w') + "<text>notice</text>", true } };
    QByteArray zip, directory;
    for (const Entry& e : entries) {
        QByteArray packed = e.data;
        if (e.deflate) {
            z_stream z {};
            deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            packed.resize(int(deflateBound(&z, uLong(e.data.size()))));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.constData()));
            z.avail_in = uInt(e.data.size());
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = uInt(packed.size());
            deflate(&z, Z_FINISH);
            packed.resize(int(z.total_out));
            deflateEnd(&z);
        }
        const quint32 crc
            = quint32(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        const quint32 offset = quint32(zip.size());
        zip += QByteArray("PK\x03\x04", 4);
        le(zip, 20, 2), le(zip, 0, 2), le(zip, e.deflate ? 8 : 0, 2), le(zip, 0, 4);
        le(zip, crc, 4), le(zip, quint32(packed.size()), 4), le(zip, quint32(e.data.size()), 4);
        le(zip, quint32(e.name.size()), 2), le(zip, 0, 2);
        zip += e.name + packed;
        directory += QByteArray("PK\x01\x02", 4);
        le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2), le(directory, e.deflate ? 8 : 0, 2);
        le(directory, 0, 4), le(directory, crc, 4), le(directory, quint32(packed.size()), 4);
        le(directory, quint32(e.data.size()), 4), le(directory, quint32(e.name.size()), 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2),
            le(directory, 0, 4);
        le(directory, offset, 4);
        directory += e.name;
    }
    const quint32 at = quint32(zip.size());
    zip += directory + QByteArray("PK\x05\x06", 4);
    le(zip, 0, 4), le(zip, 2, 2), le(zip, 2, 2), le(zip, quint32(directory.size()), 4), le(zip, at, 4),
        le(zip, 0, 2);
    return zip;
}

QByteArray Pdf()
{
    QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const int xref = pdf.size();
    pdf += "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2 /Root 1 0 R "
           ">>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

const QByteArray kRtf = "{\\rtf1\\ansi {\\b Dear \\{Ann\\}} {\\*\\x \\bin3 }}}} \\\\ end}\r\n";

} // namespace

// Putting a finished file in its place on every file system, and knowing a whole file from
// one cut short, without an office.
class TestFilePlacing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString staged(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral(".brindlemark-staged.doc"));
        write(path, bytes);
        return path;
    }
    QStringList files() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void init() { QDir(m_dir.path()).removeRecursively(), QDir().mkpath(m_dir.path()); }
    void cleanup() { FileOps::SimulateNoHardLinks(false); }

    // Without --force a file is never replaced: by the no-replace rename, by a hard link, or
    // where neither exists (exFAT through FUSE) by an exclusive create; the older file stays,
    // nothing is left beside it, and no permission problem is claimed that is not one.
    void keepsAnExistingFileOnEveryFileSystem_data()
    {
        QTest::addColumn<bool>("noHardLinks");
        QTest::addRow("links") << false;
        QTest::addRow("no links, no no-replace rename") << true;
    }
    void keepsAnExistingFileOnEveryFileSystem()
    {
        QFETCH(bool, noHardLinks);
        FileOps::SimulateNoHardLinks(noHardLinks);
        const QString target = m_dir.filePath(QStringLiteral("notice.doc"));
        QCOMPARE(FileOps::Place(staged("first"), target, FileOps::Existing::Keep), std::nullopt);
        QCOMPARE(contents(target), QByteArray("first"));
        QCOMPARE(files(), QStringList { "notice.doc" });
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(unsigned(st.st_mode & 07777), FileOps::NewFileMode());

        const auto failure = FileOps::Place(staged("second"), target, FileOps::Existing::Keep);
        QVERIFY(failure);
        QCOMPARE(failure->systemError, EEXIST);
        QCOMPARE(failure->file, target);
        QCOMPARE(contents(target), QByteArray("first"));
        QCOMPARE(files(), QStringList { "notice.doc" });

        QCOMPARE(FileOps::Place(staged("third"), target, FileOps::Existing::Replace), std::nullopt);
        QCOMPARE(contents(target), QByteArray("third"));
        QCOMPARE(files(), QStringList { "notice.doc" });
    }

    // Where there are no hard links, a process killed while it places a file never leaves
    // part of it at the user's path: the file is whole there, or not there at all.
    void aKilledPlacingLeavesNoPartialFile()
    {
        const QByteArray bytes(16 * 1024 * 1024, 'n');
        const QString from = staged(bytes);
        const QString target = m_dir.filePath(QStringLiteral("notice.doc"));
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(
            ::inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(), IN_MODIFY | IN_MOVED_TO)
            >= 0);
        const pid_t child = ::fork();
        if (child == 0) {
            FileOps::SimulateNoHardLinks(true);
            ::_exit(FileOps::Place(from, target, FileOps::Existing::Keep) ? 1 : 0);
        }
        // Killed at the first write to the user's path, or once the file is there.
        for (bool seen = false; !seen;) {
            alignas(inotify_event) char events[4096];
            const ssize_t n = ::read(watch, events, sizeof events);
            QVERIFY(n > 0);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                seen = seen || (event->len > 0 && QByteArray(event->name) == "notice.doc");
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(watch);
        QCOMPARE(QFileInfo(target).size(), qint64(bytes.size()));
    }

    // A file its check finds cut short replaces nothing and is not left behind; the
    // failure names the file the user knows, never the hidden one.
    void aDamagedFileReplacesNothing()
    {
        const QString target = m_dir.filePath(QStringLiteral("notice.pdf"));
        write(target, Pdf());
        const auto failure = FileOps::Place(staged(Pdf().left(100)), target, FileOps::Existing::Replace,
            QStringLiteral("save"), [](const QString& path) { return FormatCheck::incompletePdf(path); });
        QVERIFY(failure);
        QCOMPARE(failure->reportText(),
            QStringLiteral("Cannot save %1: the file is incomplete (100 bytes were written)").arg(target));
        QCOMPARE(contents(target), Pdf());
        QCOMPARE(files(), QStringList { "notice.pdf" });
    }

    void knowsAWholeFileFromOneCutShort_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("whole");
        QTest::addRow("odt") << "odt" << Zip();
        QTest::addRow("docx") << "docx" << Zip();
        QTest::addRow("pdf") << "pdf" << Pdf();
        QTest::addRow("rtf") << "rtf" << kRtf;
    }
    void knowsAWholeFileFromOneCutShort()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, whole);
        const QString path = m_dir.filePath(QStringLiteral("written.") + suffix);
        QVERIFY(write(path, whole));
        QCOMPARE(FormatCheck::incompleteFile(path), QString());
        // Cut anywhere, as a full disk cuts it, the file is not whole.
        for (int keep : { 0, 1, 30, int(whole.size()) / 2, int(whole.size()) - 8 }) {
            QVERIFY(write(path, whole.left(keep)));
            QVERIFY2(!FormatCheck::incompleteFile(path).isEmpty(), qPrintable(QString::number(keep)));
        }
    }

    void aZipEntryWhoseChecksumFailsIsDamaged()
    {
        QByteArray zip = Zip();
        const int at = zip.indexOf("content.xml") + 11 + 5; // inside the deflated data
        zip[at] = char(zip[at] ^ 0x55);
        const QString path = m_dir.filePath(QStringLiteral("damaged.docx"));
        QVERIFY(write(path, zip));
        QVERIFY(!FormatCheck::incompleteZip(path).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFilePlacing)
#include "TestFilePlacing.moc"
