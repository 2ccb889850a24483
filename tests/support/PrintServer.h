#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class QProcess;

// Skips the test when the printing system's test queue cannot run here; in CI (CI set)
// fails it instead, except for want of root, which cups-pdf needs.
#define REQUIRE_PRINT_SERVER(server)                                                                         \
    do {                                                                                                     \
        if (!(server).error().isEmpty()) {                                                                   \
            if (qEnvironmentVariableIsSet("CI") && !(server).needsRoot())                                    \
                QFAIL(qPrintable((server).error()));                                                         \
            QSKIP(qPrintable((server).error()));                                                             \
        }                                                                                                    \
    } while (false)

// A CUPS scheduler of the test's own: configuration, spool and logs in a temporary folder,
// reached on a Unix socket there through CUPS_SERVER (set for this process and the
// programs it starts while the server lives), with one cups-pdf queue, the default
// printer, that writes each job as a PDF into outFolder(). Stopped, and its queue's
// settings removed, when the object goes, a failed test included.
class PrintServer
{
public:
    PrintServer();
    ~PrintServer();
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    // Why it does not run; empty when it does.
    QString error() const { return m_error; }
    // Whether that is only for want of root: the cups-pdf backend runs only as root.
    bool needsRoot() const { return m_needsRoot; }

    QString queue() const { return m_queue; }
    QString socket() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    QString outFolder() const { return m_dir.filePath(QStringLiteral("out")); }

    // Runs a CUPS command against this server ("cupsdisable", { queue() }); true on success.
    bool command(const QString& program, const QStringList& args) const;

    // Waits until `count` jobs in all have ended (bounded: a job that never ends fails the
    // test that waits, it does not hang it), then returns the PDFs written, by name.
    QStringList waitForJobs(int count, int ms = 120000) const;
    // The sheets each ended job printed (the page log's "total"), in order: pages times copies.
    QList<int> sheets() const;
    // The jobs the queue holds or has held, ended ones included.
    int jobCount() const;

    // A printed PDF's text as pdftotext reads it, and its number of pages (pdfinfo).
    static QString text(const QString& pdf);
    static int pages(const QString& pdf);

private:
    QString m_error;
    bool m_needsRoot = false;
    QTemporaryDir m_dir;
    QString m_queue;
    QString m_pdfConfig; // cups-pdf reads its per-queue settings from /etc/cups only
    int m_listener = -1;
    std::unique_ptr<QProcess> m_cupsd;
    QByteArray m_oldServer;
    bool m_hadServer = false;
};
