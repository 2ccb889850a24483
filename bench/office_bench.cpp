// Times one notice as the fill and the capture produce it, against the real office:
// instance 1 fills the template and saves it, instance 2 renders the saved document.
// Prints the median of each phase over the runs.
// Usage: office_bench [runs] [standby] [folder to keep the last notice and its picture in]
// Without "standby" each instance starts its own office; with it, the instances claim
// standbys, which are given time to be ready before each run (as between two clicks).

#include "office/OfficeBackend.h"
#include "docgen/TemplateResource.h"
#include "office/WordSurface.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

const QStringList kTags { "[EmployeeName]", "[Manager]", "[Department]", "[Infraction]", "[Improvement]",
    "[Consequences]", "[JobTitle]", "[CurrentDate]", "[EmployeeID]" };
const QStringList kValues { "Jane Q. Example", "Robert Manager", "Shipping",
    "Left the loading dock open overnight.\r\nSecond occurrence this month.",
    "Check the dock at the end of every shift.", "A further infraction leads to a final warning.",
    "Forklift Driver", "03/14/2024", "E-20931" };

class Phases
{
public:
    void start() { m_timer.start(); }
    void mark(const char* phase) { m_runs[phase].push_back(m_timer.nsecsElapsed() / 1e6), m_timer.start(); }
    void print(const std::vector<const char*>& order) const
    {
        double total = 0;
        for (const char* phase : order) {
            const double m = median(m_runs.at(phase));
            total += m;
            std::printf("  %-28s %8.1f ms\n", phase, m);
        }
        std::printf("  %-28s %8.1f ms (sum of medians)\n", "whole notice", total);
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    }
    std::map<std::string, std::vector<double>> m_runs;

private:
    QElapsedTimer m_timer;
};

void fill(Word::Document& document)
{
    for (int i = 0; i < kTags.size(); ++i) {
        for (Word::Range& range : document.StoryRanges()) {
            Word::Find find = range.Find();
            find.ClearFormatting();
            find.Replacement().ClearFormatting();
            find.Text(kTags[i]);
            find.Replacement().Text(kValues[i]);
            find.Forward(true);
            find.Wrap(Word::wdFindContinue);
            find.Format(false);
            find.MatchCase(false);
            find.MatchWholeWord(false);
            find.MatchWildcards(false);
            find.MatchSoundsLike(false);
            find.MatchAllWordForms(false);
            find.Execute(Word::Find::Named { Word::wdReplaceAll });
        }
    }
    for (Word::Shape& shape : document.Shapes()) {
        if (!shape.TextFrame().HasText())
            continue;
        for (int i = 0; i < kTags.size(); ++i)
            shape.TextFrame().TextRange().Find().Execute(kTags[i], Word::Missing, Word::Missing,
                Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing,
                kValues[i], Word::wdReplaceAll);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const bool standby = argc > 2 && QByteArray(argv[2]) == "standby";
    const QString keep = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    OfficeBackend::setStandbyCount(standby ? 2 : 0);
    OfficeBackend::RegisterOfficeBackend();

    QTemporaryDir dir;
    const QString dot = dir.filePath(QStringLiteral("template.dot"));
    const QString doc = dir.filePath(QStringLiteral("notice.doc"));
    {
        QFile f(dot);
        f.open(QIODevice::WriteOnly);
        f.write(ReadTemplateResource());
    }

    Phases phases;
    QElapsedTimer whole;
    std::vector<double> wholeRuns;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the profile and the caches
        QFile::remove(doc);
        if (standby)
            OfficeBackend::waitForStandbys(2, std::chrono::seconds(30));
        whole.start();
        phases.start();
        Word::Application fillApp = Word::CreateObject(QStringLiteral("Word.Application"));
        phases.mark("1 create");
        Word::Document document = fillApp.Documents().Open(dot, Word::Missing, true);
        phases.mark("1 open template");
        fill(document);
        phases.mark("1 nine replacements");
        document.SaveAs(doc);
        phases.mark("1 save .doc");
        fillApp.DisplayAlerts(false);
        document.Close();
        fillApp.quit();
        phases.mark("1 close, quit");

        Word::Application captureApp = Word::CreateObject(QStringLiteral("Word.Application"));
        phases.mark("2 create");
        captureApp.Documents().Open(doc);
        phases.mark("2 open .doc");
        Word::Document(captureApp.ActiveDocument()).Range().CopyAsPicture();
        phases.mark("2 picture to clipboard");
        captureApp.ActiveDocument().Close(Word::Document::Named { Word::wdDoNotSaveChanges });
        captureApp.quit();
        phases.mark("2 close, quit");
        const double ms = whole.nsecsElapsed() / 1e6;
        if (run == 0) {
            phases.m_runs.clear();
            const QImage image = QGuiApplication::clipboard()->image();
            std::printf("picture %dx%d, warm-up run %.0f ms\n", image.width(), image.height(), ms);
        } else {
            wholeRuns.push_back(ms);
        }
    }
    if (!keep.isEmpty()) {
        QFile::copy(doc, keep + QStringLiteral("/notice.doc"));
        QGuiApplication::clipboard()->image().save(keep + QStringLiteral("/notice.png"));
    }
    std::printf("median of %d runs, %s:\n", runs,
        standby ? "instances from standbys" : "each instance starts its office");
    phases.print({ "1 create", "1 open template", "1 nine replacements", "1 save .doc", "1 close, quit",
        "2 create", "2 open .doc", "2 picture to clipboard", "2 close, quit" });
    std::printf("  %-28s %8.1f ms (median of runs)\n", "whole run", Phases::median(wholeRuns));
    std::printf("  %-28s %8.1f ms\n", "picture (open+copy)",
        Phases::median(phases.m_runs["2 open .doc"])
            + Phases::median(phases.m_runs["2 picture to clipboard"]));
    return 0;
}
