// Times the program as a user meets it, with the real office: start to main window,
// click on "Start Creating Template" to preview shown (warm: after one notice), beside a
// bare "soffice --headless --convert-to pdf" of the same notice timed in the same run;
// then the program's resident memory and its idle office processes.
// Usage: program_bench [runs]

#include "app/MainWindow.h"
#include "preview/PreviewWindow.h"
#include "widgets/MessageBox.h"
#include "office/OfficeBackend.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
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

} // namespace

int main(int argc, char** argv)
{
    // Private settings and temporary folder: the bench never touches the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("temp", QFile::encodeName(home.filePath(QStringLiteral("temp"))));
    QDir().mkpath(home.filePath(QStringLiteral("temp")));

    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    int reports = 0;
    MessageBox::setHandler([&](const MessageBox::Shown& box) {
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
    std::printf("bare soffice --convert-to pdf %8.0f ms (median of %d%s)\n", median(bare), runs,
        converted ? "" : ", NO PDF WRITTEN");
    std::printf("  same, office version seeded %8.0f ms (median of %d)\n", median(seeded), runs);
    std::printf("ratio click / bare            %8.2f (seeded %.2f)\n", median(clicks) / median(bare),
        median(clicks) / median(seeded));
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
