// Times one notice as the program makes it, against the real office: RunTemplateFill has
// instance 1 fill the template and save it, and instance 2 render the saved notice.
// Prints the median of each phase (split at the office calls) over the runs.
// Usage: office_bench [runs] [standby] [folder to keep the last notice and its picture in]
// Without "standby" each instance starts its own office; with it, the instances claim
// standbys, which are given time to be ready before each run (as between two clicks).

#include "OfficeTest.h"

#include "office/OfficeBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

const QStringList kValues { "Jane Q. Example", "Robert Manager", "Shipping",
    "Left the loading dock open overnight.\r\nSecond occurrence this month.",
    "Check the dock at the end of every shift.", "A further infraction leads to a final warning.",
    "Forklift Driver", "03/14/2024", "E-20931" };

// The phase that an office call starts, by instance (1 fills, 2 pictures) and member.
const char* phaseOf(int instance, const QString& member)
{
    if (member == QLatin1String("Open"))
        return instance == 1 ? "1 open template" : "2 open .doc";
    if (member == QLatin1String("SaveAs"))
        return "1 save .doc";
    if (member == QLatin1String("Close"))
        return instance == 1 ? "1 close" : "2 close";
    if (member == QLatin1String("quit"))
        return instance == 1 ? "1 quit, 2 create" : "2 quit, hand over";
    return instance == 1 ? "1 nine replacements" : "2 picture to clipboard";
}

class Phases
{
public:
    void start()
    {
        m_instance = 1;
        m_phase = "1 create";
        m_timer.start();
    }
    void call(const QString& member)
    {
        const char* next = phaseOf(m_instance, member);
        if (member == QLatin1String("quit"))
            ++m_instance;
        if (next != m_phase)
            mark(next);
    }
    void mark(const char* next)
    {
        m_run[m_phase] += m_timer.nsecsElapsed() / 1e6;
        m_timer.start();
        m_phase = next;
    }
    void finish(bool keep)
    {
        mark("");
        if (keep)
            for (const auto& [phase, ms] : m_run)
                m_runs[phase].push_back(ms);
        m_run.clear();
    }
    void print(const std::vector<const char*>& order) const
    {
        double total = 0;
        for (const char* phase : order) {
            const auto it = m_runs.find(phase);
            const double m = it == m_runs.end() ? 0 : median(it->second);
            total += m;
            std::printf("  %-28s %8.1f ms\n", phase, m);
        }
        std::printf("  %-28s %8.1f ms (sum of medians)\n", "whole notice", total);
    }
    double medianOf(const char* phase) const
    {
        const auto it = m_runs.find(phase);
        return it == m_runs.end() ? 0 : median(it->second);
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    }

private:
    QElapsedTimer m_timer;
    int m_instance = 1;
    std::string m_phase;
    std::map<std::string, double> m_run;
    std::map<std::string, std::vector<double>> m_runs;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const bool standby = argc > 2 && QByteArray(argv[2]) == "standby";
    const QString keep = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    OfficeBackend::setStandbyCount(standby ? 2 : 0);
    OfficeBackend::RegisterOfficeBackend();

    QTemporaryDir dir, temp;
    qputenv("temp", QFile::encodeName(temp.path()));
    const QString dot = OfficeTest::writeTemplate(dir.path());

    Phases phases;
    OfficeBackend::setCallHook([&](qint64, const QString& member) { phases.call(member); });
    QElapsedTimer whole;
    std::vector<double> wholeRuns;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the profile and the caches
        if (standby)
            OfficeBackend::waitForStandbys(2, std::chrono::seconds(30));
        whole.start();
        phases.start();
        const OfficeTest::Fill fill = OfficeTest::runFill(dot, kValues, true);
        phases.finish(run > 0);
        const double ms = whole.nsecsElapsed() / 1e6;
        if (!fill.reports.isEmpty() || !fill.previewShown) {
            std::fprintf(stderr, "no notice: %s\n", qPrintable(fill.reports.join(QLatin1Char('\n'))));
            return 1;
        }
        if (run == 0)
            std::printf("picture %dx%d, warm-up run %.0f ms\n", fill.picture.width(), fill.picture.height(), ms);
        else
            wholeRuns.push_back(ms);
        if (run == runs && !keep.isEmpty()) {
            QFile::copy(fill.notice, keep + QStringLiteral("/notice.doc"));
            fill.picture.save(keep + QStringLiteral("/notice.png"));
        }
        QFile::remove(fill.notice);
    }
    OfficeBackend::setCallHook(nullptr);
    std::printf("median of %d runs, %s:\n", runs,
        standby ? "instances from standbys" : "each instance starts its office");
    phases.print({ "1 create", "1 open template", "1 nine replacements", "1 save .doc", "1 close",
        "1 quit, 2 create", "2 open .doc", "2 picture to clipboard", "2 close", "2 quit, hand over" });
    std::printf("  %-28s %8.1f ms (median of runs)\n", "whole run", Phases::median(wholeRuns));
    std::printf("  %-28s %8.1f ms\n", "picture (open+copy)",
        phases.medianOf("2 open .doc") + phases.medianOf("2 picture to clipboard"));
    return 0;
}
