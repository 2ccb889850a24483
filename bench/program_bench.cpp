// Times the program as a user meets it, with the real office: start to main window,
// click on "Start Creating Template" to preview shown (warm: after one notice) and a save
// as .pdf from the preview to "Done.", beside a
// bare "soffice --headless --convert-to pdf" of the same notice timed in the same run;
// then the program's resident memory and its idle office processes.
// Usage: program_bench [runs]
//        program_bench usage [notices]   as a person uses it, each figure in a fresh
//                                         process of its own (see usage() below)

#include "app/MainWindow.h"
#include "office/OfficeBackend.h"
#include "preview/PreviewWindow.h"
#include "widgets/CommonDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Seconds since this process started, from the kernel's own record.
double secondsSinceStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double started = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK)); // field 22
    return uptime.readAll().split(' ').value(0).toDouble() - started;
}

QByteArray statusLine(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).simplified();
    return {};
}

// Office processes whose parent is this program; their resident memory in kB.
int childOffices(long* residentKb = nullptr)
{
    int n = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (!s.contains("(soffice.bin)") || fields.value(0) == "Z"
            || fields.value(1).toLongLong() != getpid())
            continue;
        ++n;
        if (residentKb)
            *residentKb += fields.value(21).toLong() * (sysconf(_SC_PAGESIZE) / 1024); // field 24: pages
    }
    return n;
}

// Every process below this one (the office processes), read from /proc.
std::vector<pid_t> descendants()
{
    std::vector<std::pair<pid_t, pid_t>> parentOf; // pid, parent
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        parentOf.emplace_back(pid.toInt(), s.mid(s.lastIndexOf(')') + 2).split(' ').value(1).toInt());
    }
    std::vector<pid_t> found { getpid() };
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parentOf)
            if (parent == found[i])
                found.push_back(pid);
    found.erase(found.begin());
    return found;
}

// Processor seconds of this program and of every office it started: its own, that of
// the offices it has reaped, and that of those still running.
double processorSeconds()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    auto fieldsOf = [](pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QList<QByteArray>();
        const QByteArray s = stat.readAll();
        return s.mid(s.lastIndexOf(')') + 2).split(' ');
    };
    const QList<QByteArray> self = fieldsOf(getpid()); // fields 14..17 at 11..14
    double total = (self.value(11).toDouble() + self.value(12).toDouble() + self.value(13).toDouble()
                       + self.value(14).toDouble())
        / tick;
    for (pid_t pid : descendants()) {
        const QList<QByteArray> f = fieldsOf(pid);
        total += (f.value(11).toDouble() + f.value(12).toDouble()) / tick;
    }
    return total;
}

int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double bareConversion(const QString& doc, const QString& profile, const QString& outDir)
{
    QElapsedTimer t;
    t.start();
    QProcess soffice;
    soffice.start(QStringLiteral("/usr/lib/libreoffice/program/soffice"),
        { "--headless", "--norestore", "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(),
            "--convert-to", "pdf", "--outdir", outDir, doc });
    soffice.waitForFinished(120000);
    return t.nsecsElapsed() / 1e6;
}


// Clicks "Start Creating Template" and returns the milliseconds until the preview shows.
double clickToPreview(MainWindow& form)
{
    QElapsedTimer t;
    t.start();
    form.startButton()->click();
    QApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (!form.previewWindow() || !form.previewWindow()->isVisible() || form.isVisible())
        std::fprintf(stderr, "preview not shown\n");
    return ms;
}

double residentMb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// Resident memory of the program and of each office below it, in MB.
QString memoryLine()
{
    const double own = residentMb(getpid());
    double total = own;
    QStringList offices;
    for (pid_t pid : descendants()) {
        total += residentMb(pid);
        offices << QString::number(residentMb(pid), 'f', 0);
    }
    return QStringLiteral("%1 MB (program %2 MB + offices %3)")
        .arg(total, 0, 'f', 0)
        .arg(own, 0, 'f', 0)
        .arg(offices.isEmpty() ? QStringLiteral("none") : offices.join(QStringLiteral(" + ")));
}

// One measurement of usage(), in this process, started the way main() starts.
int usageFigure(MainWindow& form, const QString& figure, int notices)
{
    PreviewWindow::setProgramEnder([] {});
    form.sampleButton()->click();
    if (figure == QLatin1String("first-click")) {
        pause(1000);
        std::printf("click 1 s after the main window shows   %6.0f ms\n", clickToPreview(form));
    } else if (figure == QLatin1String("idle-memory")) {
        pause(10000);
        std::printf("resident 10 s after the main window     %s\n", qPrintable(memoryLine()));
    } else if (figure == QLatin1String("paced") || figure == QLatin1String("quick")) {
        // paced: Back 3 s after the preview shows, the next click 3 s later; the
        // processor time counts from the first click to 3 s after the last Back.
        // quick: Back and the next click 0.5 s after the preview shows.
        const bool paced = figure == QLatin1String("paced");
        pause(paced ? 3000 : 1000);
        const double cpuBefore = processorSeconds();
        std::vector<double> clicks;
        for (int i = 0; i < notices; ++i) {
            clicks.push_back(clickToPreview(form));
            pause(paced ? 3000 : 500);
            form.previewWindow()->backButton()->click();
            if (paced)
                pause(3000);
        }
        const double cpu = processorSeconds() - cpuBefore;
        std::printf("%s: click to preview, median of %d  %6.0f ms (fastest %.0f, slowest %.0f)\n",
            paced ? "3 s pauses" : "0.5 s after preview", notices, median(clicks),
            *std::min_element(clicks.begin(), clicks.end()), *std::max_element(clicks.begin(), clicks.end()));
        if (paced) {
            std::printf("processor time per notice, program + offices  %5.2f s (%.1f s for %d)\n",
                cpu / notices, cpu, notices);
            std::printf("resident after %d notices              %s\n", notices, qPrintable(memoryLine()));
        }
    } else if (figure == QLatin1String("soak")) {
        // Notices one after another; what the program holds after notice 10 and at the end.
        struct Held { int files, threads, offices; double residentMb; };
        auto held = [] {
            return Held { openFiles(), statusLine("Threads:").toInt(), childOffices(), residentMb(getpid()) };
        };
        Held at10 {};
        QStringList curve; // program resident every 25 notices
        std::vector<double> clicks;
        for (int i = 1; i <= notices; ++i) {
            clicks.push_back(clickToPreview(form));
            form.previewWindow()->backButton()->click();
            pause(100);
            if (i == 10)
                at10 = held();
            if (i % 25 == 0)
                curve << QString::number(residentMb(getpid()), 'f', 1);
        }
        pause(3000);
        const Held end = held();
        std::printf("%d notices: after notice 10 / at the end (3 s after)\n", notices);
        std::printf("  open files              %6d / %d\n", at10.files, end.files);
        std::printf("  threads                 %6d / %d\n", at10.threads, end.threads);
        std::printf("  office processes        %6d / %d\n", at10.offices, end.offices);
        std::printf("  program resident        %6.0f / %.0f MB (%+.1f %%)\n", at10.residentMb, end.residentMb,
            100 * (end.residentMb - at10.residentMb) / at10.residentMb);
        std::printf("  program resident every 25 notices: %s MB\n", qPrintable(curve.join(QStringLiteral(" "))));
        std::printf("  click to preview median %6.0f ms\n", median(clicks));
    }
    OfficeBackend::ExitOfficeBackend();
    return 0;
}

// Every usage figure, each in a fresh program so that none inherits another's offices.
int usage(const char* self, int notices)
{
    const QStringList figures { "first-click", "idle-memory", "paced", "quick", "soak" };
    for (const QString& figure : figures) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        const int n = figure == QLatin1String("soak") ? 200 : notices;
        run.start(QString::fromLocal8Bit(self), { QStringLiteral("--figure"), figure, QString::number(n) });
        run.waitForFinished(-1);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "usage") == 0)
        return usage(argv[0], argc > 2 ? std::max(1, atoi(argv[2])) : 20);
    const QString figure = argc > 2 && qstrcmp(argv[1], "--figure") == 0 ? QString::fromLatin1(argv[2]) : QString();

    // Private settings and temporary folder: the bench never touches the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("temp", QFile::encodeName(home.filePath(QStringLiteral("temp"))));
    QDir().mkpath(home.filePath(QStringLiteral("temp")));

    QApplication app(argc, argv);
    const int runs = figure.isEmpty() ? (argc > 1 ? std::max(1, atoi(argv[1])) : 10)
                                      : (argc > 3 ? std::max(1, atoi(argv[3])) : 20);
    int reports = 0;
    int done = 0;
    MessageBox::setHandler([&](const MessageBox::Shown& box) {
        if (box.prompt == QLatin1String("Done."))
            ++done;
        if (box.title == QLatin1String("Application Error")) {
            ++reports;
            std::fprintf(stderr, "report: %s\n", qPrintable(box.prompt));
        }
        return MessageBox::Ok;
    });
    MessageBox::installAsErrorPresenter();
    OfficeBackend::RegisterOfficeBackend();

    MainWindow form;

    form.start();
    form.show();
    QApplication::processEvents();
    if (!figure.isEmpty())
        return usageFigure(form, figure, runs);
    const double startToWindow = secondsSinceStart() * 1000;
    std::printf("start to main window          %8.0f ms\n", startToWindow);

    PreviewWindow::setProgramEnder([] {});
    form.sampleButton()->click(); // the sample notice
    form.startButton()->click(); // warm-up notice
    QString doc = form.previewWindow()->noticeFile;
    const QString kept = home.filePath(QStringLiteral("notice.doc"));
    QFile::copy(doc, kept);
    form.previewWindow()->backButton()->click();

    // BENCH_TRACE=1: the office calls of the last click, with their times.
    QElapsedTimer trace;
    QStringList calls;
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
            calls << QStringLiteral("%1 ms  %2 %3")
                         .arg(trace.nsecsElapsed() / 1e6, 7, 'f', 1)
                         .arg(pid)
                         .arg(member);
        });
    OfficeBackend::resetStats();
    std::vector<double> clicks;
    for (int i = 0; i < runs; ++i) {
        // A person's clicks are seconds apart: the standbys are ready by then.
        OfficeBackend::waitForStandbys(OfficeBackend::standbyCount(), std::chrono::seconds(30));
        QElapsedTimer t;
        t.start();
        trace.start();
        calls.clear();
        form.startButton()->click();
        QApplication::processEvents();
        calls << QStringLiteral("%1 ms  preview shown").arg(trace.nsecsElapsed() / 1e6, 7, 'f', 1);
        const bool shown = form.previewWindow()->isVisible() && !form.isVisible();
        clicks.push_back(t.nsecsElapsed() / 1e6);
        if (!shown)
            std::fprintf(stderr, "run %d: preview not shown\n", i);
        form.previewWindow()->backButton()->click(); // back, deletes the notice
    }
    const OfficeBackend::Stats stats = OfficeBackend::stats();
    OfficeBackend::setCallHook(nullptr);

    // "Save Results To Word File" with a .pdf name, from the click to "Done.".
    std::vector<double> pdfSaves;
    const QString pdf = home.filePath(QStringLiteral("saved.pdf"));
    for (int i = 0; i < runs; ++i) {
        OfficeBackend::waitForStandbys(OfficeBackend::standbyCount(), std::chrono::seconds(30));
        form.startButton()->click();
        QApplication::processEvents();
        const int before = done;
        QElapsedTimer t;
        t.start();
        CommonDialog::setNextFileName(pdf);
        form.previewWindow()->saveButton()->click();
        pdfSaves.push_back(t.nsecsElapsed() / 1e6);
        if (done != before + 1 || !QFile::exists(pdf))
            std::fprintf(stderr, "run %d: no \"Done.\" or no PDF\n", i);
        QFile::remove(pdf);
        form.previewWindow()->backButton()->click();
    }

    // An office killed in the middle of a notice: after a person's pause the next click is
    // served by the replacement started in the background, as fast as a warm one.
    std::vector<double> afterLost;
    int lostUiStarts = 0;
    const int reportsBeforeLost = reports;
    for (int i = 0; i < std::min(runs, 3); ++i) {
        OfficeBackend::waitForStandbys(OfficeBackend::standbyCount(), std::chrono::seconds(30));
        bool killed = false;
        OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
            if (member == QLatin1String("Execute") && !killed) {
                killed = true;
                ::kill(pid_t(pid), SIGKILL);
            }
        });
        form.startButton()->click(); // reported; the main window stays
        QApplication::processEvents();
        OfficeBackend::setCallHook(nullptr);
        OfficeBackend::waitForStandbys(OfficeBackend::standbyCount(), std::chrono::seconds(30));
        const int ui = OfficeBackend::stats().uiThreadLaunches;
        afterLost.push_back(clickToPreview(form));
        lostUiStarts += OfficeBackend::stats().uiThreadLaunches - ui;
        form.previewWindow()->backButton()->click();
    }
    const int lostReports = reports - reportsBeforeLost;
    reports = reportsBeforeLost;

    for (const QString& call : calls)
        std::printf("  %s\n", qPrintable(call));

    // The same notice through a bare office conversion, with a profile of its own that
    // one conversion has made first; and once more with that profile seeded the way the
    // program seeds its own (the office then skips its start-up graphics self-test).
    const QString bareProfile = home.filePath(QStringLiteral("bare-profile"));
    const QString out = home.filePath(QStringLiteral("pdf"));
    bareConversion(kept, bareProfile, out);
    std::vector<double> bare;
    for (int i = 0; i < runs; ++i)
        bare.push_back(bareConversion(kept, bareProfile, out));
    const bool converted = QFile::exists(out + QStringLiteral("/notice.pdf"));
    // The same with the office's version recorded in that profile, as the program does
    // for its own profiles.
    {
        const QString xcu = bareProfile + QStringLiteral("/user/registrymodifications.xcu");
        QFile f(xcu);
        f.open(QIODevice::ReadOnly);
        QByteArray text = f.readAll();
        f.close();
        text.replace("</oor:items>",
            "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
            "oor:op=\"fuse\"><value>7.4</value></prop></item>\n</oor:items>");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    std::vector<double> seeded;
    for (int i = 0; i < runs; ++i)
        seeded.push_back(bareConversion(kept, bareProfile, out));

    OfficeBackend::waitForStandbys(OfficeBackend::standbyCount(), std::chrono::seconds(30));
    std::printf("click to preview shown        %8.0f ms (median of %d, warm)\n", median(clicks), runs);
    std::printf("  fastest / slowest           %8.0f / %.0f ms\n",
        *std::min_element(clicks.begin(), clicks.end()), *std::max_element(clicks.begin(), clicks.end()));
    std::printf("click after a lost office     %8.0f ms (median of %zu; %d offices started on the interface "
                "thread, %d reports of the lost ones)\n",
        median(afterLost), afterLost.size(), lostUiStarts, lostReports);
    std::printf("bare soffice --convert-to pdf %8.0f ms (median of %d%s)\n", median(bare), runs,
        converted ? "" : ", NO PDF WRITTEN");
    std::printf("  same, office version seeded %8.0f ms (median of %d)\n", median(seeded), runs);
    std::printf("ratio click / bare            %8.2f (seeded %.2f)\n", median(clicks) / median(bare),
        median(clicks) / median(seeded));
    std::printf("save as .pdf, click to Done.  %8.0f ms (median of %d; %.2f of bare, %.2f of seeded)\n",
        median(pdfSaves), runs, median(pdfSaves) / median(bare), median(pdfSaves) / median(seeded));
    std::printf("resident memory (program)     %8s (peak %s)\n", statusLine("VmRSS:").constData(),
        statusLine("VmHWM:").constData());
    long officeKb = 0;
    const int idle = childOffices(&officeKb);
    std::printf("idle office processes         %8d (resident %ld kB together)\n", idle, officeKb);
    std::printf(
        "offices started on the interface thread during the clicks: %d; standby claims %d; reports %d\n",
        stats.uiThreadLaunches, stats.standbyClaims, reports);
    OfficeBackend::ShutdownOfficeBackend();
    std::printf("office processes after shutdown: %d\n", childOffices());
    return 0;
}
