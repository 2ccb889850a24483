/*
 * Runs a private CUPS scheduler for printing tests and reads back what it printed. The constructor
 * checks for cupsd and cups-pdf and prepares the temporary folder. It writes the scheduler's
 * settings and a per-queue cups-pdf file under /etc/cups, binds the listening Unix socket itself
 * and hands it to cupsd by socket activation. It then points CUPS_SERVER at that socket and
 * creates the default queue with lpadmin; a failure at any step leaves error() set. Tests print
 * through the normal client path and read results from the page log, the job list and the PDFs in
 * outFolder(). The destructor undoes the process-wide changes.
 */
#include "PrintServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kPdfBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString kPdfDriver = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// True only when the file opened and every UTF-8 byte of `text` was written; an existing file is
// cut to zero length first.
bool WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

PrintServer::PrintServer()
{
    if (!QFile::exists(kCupsd) || !QFile::exists(kPdfBackend) || !QFile::exists(kPdfDriver)) {
        m_error
            = QStringLiteral("CUPS or cups-pdf is not installed (packages cups, printer-driver-cups-pdf)");
        return;
    }
    if (::geteuid() != 0) {
        m_error = QStringLiteral("printing to a cups-pdf queue needs root: its backend runs only as root");
        m_needsRoot = true;
        return;
    }
    // QTemporaryDir creates the folder for its owner only; the permissions below give group and
    // others read and search (0755) as well.
    const QString base = m_dir.path();
    // The filters run as lp and read the spool here.
    QFile::setPermissions(base,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
            | QFile::ReadGroup | QFile::ReadOther);
    // mkpath also creates intermediate folders, so "spool/tmp" makes "spool", the RequestRoot,
    // too.
    for (const char* sub : { "root", "spool/tmp", "cache", "state", "log", "out", "pdf-spool" })
        QDir(base).mkpath(QLatin1String(sub));
    // A test that crashed left its queue's settings behind.
    const QDir settings(QStringLiteral("/etc/cups"));
    for (const QString& name : settings.entryList({ QStringLiteral("cups-pdf-brindlemark-test-*.conf") })) {
        // For a name ending in "-test-1234.conf", field 4 onward is "1234.conf" and the part
        // before the dot gives pid 1234. The file is removed only when kill(pid, 0) reports ESRCH,
        // so the file of a process that still exists, even one this test cannot signal, is kept.
        const pid_t pid = name.section(QLatin1Char('-'), 4).section(QLatin1Char('.'), 0, 0).toInt();
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(settings.filePath(name));
    }
    // The pid in the queue name keeps concurrent test processes on separate queues and lets the
    // cleanup above tell which owner is gone.
    m_queue = QStringLiteral("brindlemark-test-%1").arg(QCoreApplication::applicationPid());
    m_pdfConfig = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(m_queue);
    // The && chain stops at the first file that fails; cupsd reads the first two through -s and -c
    // below, and cups-pdf finds the third by the queue's name.
    const bool written
        = WriteText(base + QStringLiteral("/cups-files.conf"),
              QStringLiteral(
                  "ServerRoot %1/root\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                  "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                  "PageLog %1/log/page_log\nPrintcap %1/printcap\nServerBin /usr/lib/cups\n"
                  "DataDir /usr/share/cups\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n"
                  "Sandboxing Relaxed\n")
                  .arg(base))
        // Started on demand: the socket this process listens on already takes connections.
        // Never idle long enough to end.
        && WriteText(base + QStringLiteral("/root/cupsd.conf"),
            QStringLiteral(
                "Listen %1\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                "IdleExitTimeout 86400\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                .arg(socket()))
        && WriteText(m_pdfConfig,
            QStringLiteral("Out %1\nSpool %2/pdf-spool\nLog %2/log\nLogType 3\n").arg(outFolder(), base));
    if (!written) {
        m_error = QStringLiteral("cannot write the printing system's settings");
        return;
    }

    // The socket is bound and listening before cupsd starts, so early clients wait in its backlog
    // of 64; SOCK_CLOEXEC keeps it out of other children such as lpadmin.
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket());
    // qstrncpy stops at sizeof sun_path and always NUL-terminates the copy.
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0) {
        m_error = QStringLiteral("cannot listen on %1").arg(socket());
        return;
    }

    m_cupsd = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under socket activation, LISTEN_FDS=1 announces exactly one passed descriptor, starting at
    // 3.
    env.insert(QStringLiteral("LISTEN_FDS"), QStringLiteral("1"));
    m_cupsd->setProcessEnvironment(env);
    m_cupsd->setStandardOutputFile(base + QStringLiteral("/log/cupsd.out"));
    m_cupsd->setStandardErrorFile(base + QStringLiteral("/log/cupsd.out"), QIODevice::Append);
    // The listening socket as the first passed descriptor (3), which the shell's pid, that
    // cupsd takes over, claims.
    const int listener = m_listener;
    // Runs in the child between fork and exec. dup2 yields a descriptor 3 without close-on-exec,
    // but when the socket already is 3, dup2 would keep its SOCK_CLOEXEC flag, so fcntl clears the
    // flag instead.
    m_cupsd->setChildProcessModifier([listener] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the test, a crashed one too
        if (listener == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(listener, 3);
    });
    // The shell sets LISTEN_PID to its own pid and exec keeps that pid for cupsd. $0, $1 and $2
    // are the arguments after the script: the cupsd path, cupsd.conf for -c and cups-files.conf
    // for -s.
    m_cupsd->start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("LISTEN_PID=$$ exec \"$0\" -l -c \"$1\" -s \"$2\""), kCupsd,
            base + QStringLiteral("/root/cupsd.conf"), base + QStringLiteral("/cups-files.conf") });
    // This confirms only that the shell was launched; a cupsd that fails afterwards makes lpadmin
    // below fail, and its output is in log/cupsd.out.
    if (!m_cupsd->waitForStarted()) {
        m_error = QStringLiteral("cannot start cupsd: %1").arg(m_cupsd->errorString());
        return;
    }

    // The old value is kept, with whether it existed at all, so the destructor can restore or
    // unset it.
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", path);
    // Unset so they cannot override the default queue that lpadmin -d sets below.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    cupsSetServer(nullptr); // the library reads the variable again

    // pdftocairo keeps the text readable: the chain through pdftops loses the fonts' Unicode.
    if (!command(QStringLiteral("lpadmin"),
            { QStringLiteral("-p"), m_queue, QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("cups-pdf:/") + m_queue, QStringLiteral("-P"), kPdfDriver,
                QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo") })
        || !command(QStringLiteral("lpadmin"), { QStringLiteral("-d"), m_queue }))
        m_error = QStringLiteral("cannot set up the queue %1; see %2/log").arg(m_queue, base);
}

// cupsd is stopped before its listening socket closes and its queue settings are removed, and the
// client library is reset only after CUPS_SERVER has its old value back.
PrintServer::~PrintServer()
{
    if (m_cupsd && m_cupsd->state() != QProcess::NotRunning) {
        m_cupsd->terminate();
        // SIGTERM gets 15 s before SIGKILL; the second wait uses the default bound.
        if (!m_cupsd->waitForFinished(15000)) {
            m_cupsd->kill();
            m_cupsd->waitForFinished();
        }
    }
    if (m_listener >= 0)
        ::close(m_listener);
    if (!m_pdfConfig.isEmpty())
        QFile::remove(m_pdfConfig);
    // Guarded by m_cupsd because the constructor changes CUPS_SERVER only after creating it; the
    // earlier failures return before either.
    if (m_cupsd) {
        if (m_hadServer)
            qputenv("CUPS_SERVER", m_oldServer);
        else
            qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
}

// "-h socket()" goes first so the command reaches this server whatever CUPS_SERVER says. The
// result is false on a 60 s timeout, a crash or a non-zero exit, and the merged output goes into
// the warning.
bool PrintServer::command(const QString& program, const QStringList& args) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList { QStringLiteral("-h"), socket() } + args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) // lpadmin's warning that drivers are deprecated is no news otherwise
        qWarning("%s: %s", qPrintable(program), p.readAll().constData());
    return ok;
}

QList<int> PrintServer::sheets() const
{
    QFile log(m_dir.filePath(QStringLiteral("log/page_log")));
    QList<int> out;
    // Before any job has ended there is no page log, and the list is empty.
    if (!log.open(QIODevice::ReadOnly))
        return out;
    // "queue user job [date] total N ..."
    for (const QByteArray& line : log.readAll().split('\n')) {
        // Example: a line ending "] total 3 -" gives 3: the text after the 8-character marker is
        // cut at its first space. Lines without the marker are skipped.
        const int at = line.indexOf("] total ");
        if (at >= 0)
            out << line.mid(at + 8).split(' ').value(0).toInt();
    }
    return out;
}

int PrintServer::jobCount() const
{
    cups_job_t* jobs = nullptr;
    // Uses the default connection, which follows CUPS_SERVER, and asks for every user's jobs
    // (myjobs 0) in any state; the list is freed at once because only its length is returned.
    const int count
        = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, m_queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

QString PrintServer::text(const QString& pdf)
{
    QProcess p;
    // "-" sends the text to standard output, which is read once the tool has exited.
    p.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int PrintServer::pages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { pdf });
    p.waitForFinished();
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    // Takes the text after "Pages:" up to the end of that line; output without such a line gives
    // 0.
    return info.section(QStringLiteral("Pages:"), 1).trimmed().section(QLatin1Char('\n'), 0, 0).toInt();
}

QStringList PrintServer::waitForJobs(int count, int ms) const
{
    // The page log gets a job's line once the job has ended, its PDF written.
    if (!QTest::qWaitFor([&] { return sheets().size() >= count; }, ms))
        return {};
    return QDir(outFolder()).entryList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Name);
}
