#pragma once

// The word processor behind "Word.Application": LibreOffice, one office process per
// application object, driven over its UNO API. Only Qt and standard types here.

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace OfficeBackend {

// Registers the factory that Word::CreateObject uses for "Word.Application". Creating
// one claims a waiting office that answers (else starts an office on the calling
// thread); the pool starts the next one in the background. "quit" closes what the
// instance left open and gives the office back to the pool, or ends it when it is to be
// replaced (after its uses, past its memory bound, after a failed call). Releasing an
// application without quit ends its office before the release returns.
void RegisterOfficeBackend();

// Kills every office (also one starting), joins the backend's thread, and stops keeping
// offices ready until StartStandbys or the next creation.
// Connected to QCoreApplication::aboutToQuit by RegisterOfficeBackend; calling it again
// is harmless. However the program ends, its offices get SIGKILL from the kernel (the
// parent-death signal), so none outlives it.
void ShutdownOfficeBackend();

// Starts the standbys now instead of at the first creation.
void StartStandbys();

// The program's exit: ends every office (also one starting), joins the backend's thread
// and disposes the UNO bridge and context, before static destruction. Call once, last.
void ExitOfficeBackend();

// ---- Configuration ------------------------------------------------------------------

// Bound of one call to the office. Past it the office is killed and the call fails.
std::chrono::milliseconds callTimeout();
void setCallTimeout(std::chrono::milliseconds bound); // default 60 s

// Bound of starting an office until it accepts the connection.
std::chrono::milliseconds startTimeout();
void setStartTimeout(std::chrono::milliseconds bound); // default 30 s

// Folder that holds the private profile folders ("slot0", "slot1", ...). Default: the
// per-user cache folder + "/brindlemark/office".
QString profileRoot();
void setProfileRoot(const QString& folder);

// Offices kept started and connected ahead of need. 0: each creation starts its own.
int standbyCount();
void setStandbyCount(int count); // default 1

// When an office serves no more and is replaced, and how starts that failed are spaced.
// One policy for every caller; the window and the command line differ only in numbers.
struct Policy
{
    int usesPerOffice = 50; // creations one office serves (the window's: 25 notices)
    qint64 memoryBound = 600LL * 1024 * 1024; // resident memory past which it is replaced
    // A waiting office answers a cheap call within this before it is handed out, or it
    // is replaced.
    std::chrono::milliseconds healthBound { 2000 };
    // After a failed start the next one waits this long, doubled after each failure in a
    // row, up to lastRetry.
    std::chrono::milliseconds firstRetry { 1000 };
    std::chrono::milliseconds lastRetry { 60000 };
};
Policy policy();
void setPolicy(const Policy& policy);

// PDFs as PDF/A-2b (fonts embedded, tagged, the metadata saying part 2, conformance B),
// or plain PDF. Applies to every PDF a document's SaveAs writes from then on.
bool pdfArchive();
void setPdfArchive(bool archive); // default true

// ---- Test seams ---------------------------------------------------------------------

// Called on the calling thread before every call that a surface member makes to an
// office, with the office's process id and the member ("Open", "StoryRanges", "Shapes",
// "HasText", "TextRange", "Execute", "SaveAs", "Close", "Range", "CopyAsPicture",
// "quit"). A test may pause, stop (SIGSTOP) or kill the office there. Standby starts and
// warm-ups are not shown. nullptr removes it.
using CallHook = std::function<void(qint64 processId, const QString& member)>;
void setCallHook(CallHook hook);

struct Stats
{
    int launches = 0; // office processes started, any thread
    int failedLaunches = 0; // starts that did not end connected
    int uiThreadLaunches = 0; // starts on the creating thread (no standby was ready)
    int standbyLaunches = 0; // starts of standbys, on the backend's own thread
    int standbyClaims = 0; // creations served by a waiting office
    int recycles = 0; // offices ended instead of being used again
};
Stats stats();
void resetStats();

// Process ids of the office processes the backend started that have not ended yet.
std::vector<qint64> runningProcessIds();

// Documents that the office `processId` holds now (-1 when it is not one of ours).
int documentCount(qint64 processId);

// Process ids of the offices that wait, cleaned, for the next creation.
std::vector<qint64> idleProcessIds();

// Process id of the office of the most recently created application object (0: none).
qint64 lastCreatedProcessId();

// Standbys connected and waiting to be claimed.
int readyStandbys();
// Waits (without processing events) until `count` standbys are ready; false past `bound`.
bool waitForStandbys(int count, std::chrono::milliseconds bound);

} // namespace OfficeBackend
