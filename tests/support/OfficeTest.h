#pragma once

#include "office/OfficeBackend.h"
#include "office/WordSurface.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>

#include <map>
#include <vector>

// Skips the test when no office is installed here; in CI (CI set) fails it instead.
#define REQUIRE_OFFICE()                                                                                     \
    do {                                                                                                     \
        if (!OfficeTest::officeInstalled()) {                                                                \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL("No office installed");                                                                \
            QSKIP("No office installed on this machine");                                                    \
        }                                                                                                    \
    } while (false)

// Helpers for the tests that drive a real office.
namespace OfficeTest {

// How long a test waits for what must happen (an office ended, a file gone): a wait that
// a loaded machine passes, never a bound on how fast; timings are the benches'.
inline constexpr int kEventuallyMs = 120000;

// True when an office can be started here.
bool officeInstalled();

// Writes the template that the program carries to `folder`/template.dot; its path.
QString writeTemplate(const QString& folder);

// The placeholders in the order of the main window's fields.
const QStringList& tags();
// tags() with the placeholder `tag` standing for `value`: a fill that changes only that one.
QStringList tagsWith(const QString& tag, const QString& value);

// ---- Files ---------------------------------------------------------------------------

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
// Text of a Word 97 document as independent readers see it: catdoc (UTF-8, no wrapping)
// and antiword (UTF-8, no wrapping, tables as rows of cells).
QString catdoc(const QString& path);
QString documentText(const QString& path);
// A member of a zip archive (unzip -p), as UTF-8 text.
QString unzipped(const QString& archive, const QString& member);
// The character data of an XML part, tags dropped and entities read.
QString xmlText(QString xml);
// True when the file is an OLE compound file (the container of Word 97 documents).
bool isCompoundFile(const QString& path);
// The streams of an OLE compound file by name (empty when the file is not one).
std::map<QString, QByteArray> oleStreams(const QString& file);
// An OLE compound file holding `streams` (names as the container stores them).
QByteArray compoundFile(const std::map<QString, QByteArray>& streams);
// A Word 97 file as Word writes one protected by a password (XOR obfuscation): the
// streams of `wordFile` with the flags and key of a protected file.
QByteArray passwordWordFile(const QString& wordFile);
// A Word file as Word writes one encrypted with a password (standard AES encryption);
// its package is noise: nothing gets past the password.
QByteArray encryptedWordFile();
// A zip archive of `files` (name, content), made by zip(1).
QByteArray zipArchive(const std::map<QString, QByteArray>& files);
// Whether a Word file's text holds `text` (UTF-16 or 8-bit); Word marks a line break
// as 0x0B and a paragraph end as 0x0D.
bool wordTextContains(const QString& file, const QString& text);

// A flat OpenDocument text (.fodt): a Letter page whose page style has `headerFooter`
// (its <style:header> and <style:footer>), and `body`, the content of <office:text>.
// `styles` are added to the automatic styles, `masterPages` after the page style.
QByteArray flatOdt(const QString& headerFooter, const QString& body, const QString& styles = QString(),
    const QString& masterPages = QString());

// An OpenDocument table of one cell holding the paragraph `text`, named `name`.
QString oneCellTable(const QString& name, const QString& text);

// ---- Processes -----------------------------------------------------------------------

// Whether the process is still running (not a zombie).
bool processAlive(qint64 pid);
// Sends SIGSTOP and waits up to `ms` until every thread of the process has stopped:
// kill() returns before that, and a thread still running meanwhile may answer a call.
bool stopProcess(qint64 pid, int ms = 5000);
// Waits up to `ms` for every process to end; returns the ones still alive.
std::vector<qint64> survivors(const std::vector<qint64>& pids, int ms = 5000);
// A call hook that kills (SIGKILL, waited for) each of the first `count` offices that call
// `member`, noting them in `killed`; `count` is read at each call.
OfficeBackend::CallHook killOffices(const QString& member, const int& count, std::vector<qint64>& killed);
// Process ids of office processes ("soffice.bin") whose parent chain leads to `ancestor`.
std::vector<qint64> officeProcessesOf(qint64 ancestor);
std::vector<qint64> ourOfficeProcesses();
// The temporary folder (TMPDIR) that an office process was started with.
QStringList tempFoldersOf(qint64 pid);

// ---- The fill ------------------------------------------------------------------------

struct Fill
{
    QString notice; // the saved notice (in the temporary folder), empty when none was saved
    QStringList reports; // "Application Error" texts
    bool previewShown = false;
    QImage picture; // as handed to the preview; null when the blank page was shown
    qint64 office = 0; // process of the fill's instance
    int attempts = 0; // makings of the notice: 2 when the first one's office died
};

// Runs the program's template fill (RunTemplateFill) over `templatePath` with `values` for
// the nine fields, answering as the windows do. The notice goes to the temporary folder
// (the variable "temp"). With `wantsPicture` the notice's picture is made too. Records the
// message boxes itself: no MessageRecorder may be alive around it.
Fill runFill(const QString& templatePath, const QStringList& values, bool wantsPicture = false);

// The office processes a test creates, checked for having ended.
class Offices
{
public:
    // Creates "Word.Application" and remembers its office process.
    Word::Application create();
    // runFill(), remembering the fill's office process.
    Fill fill(const QString& templatePath, const QStringList& values, bool wantsPicture = false);
    const std::vector<qint64>& processes() const { return m_processes; }
    // True when each of them has ended or waits idle in the pool (waits up to `ms`).
    bool allEnded(int ms = 6000) const; // quit lets an office end within its grace time (5 s)

private:
    std::vector<qint64> m_processes;
};

// Runs a test body. Qt Test 6.4 reports an exception that escapes a test without its
// text: this fails the test with the description instead.
template <class F> void guard(F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        QTest::qFail(e.what(), __FILE__, __LINE__);
    }
}

} // namespace OfficeTest
