/*
 * Starts an office process on a private profile, connects to it over a named pipe, and wraps that
 * connection so that later calls are bounded by a CallWatchdog on the process. start() polls the
 * pipe until the office that answers is confirmed to be the one it launched, following
 * office-requested restarts and moving to fresh profiles when another office took over; it is the
 * only shown caller of the private constructor. end(), kill(), answers(), closeAllDocuments() and
 * explain() share m_ended: once it is set, call() refuses work and alive() reports false.
 */
#include "office/uno/OfficeInstance.h"
#include "office/uno/OfficeDocument.h"

#include "office/process/OfficeLaunch.h"
#include "office/process/OfficeLocation.h"
#include "office/process/OfficeProfile.h"

#include <QUrl>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/theMacroExpander.hpp>

#include <thread>

using namespace css;

namespace {

// Pause between connection attempts in start(); with a 10 second start timeout this allows about
// 200 attempts.
constexpr int kPollMs = 50;
// Caps the time given to the terminate call in end(), and is also the wait allowed for the process
// to exit after a terminate that was accepted.
constexpr int kQuitGraceMs = 5000;
// How long explain() waits for a disconnected process to be reaped before it reports the failure
// as the office's death.
constexpr int kEndSettleMs = 1000;
// Restarts asked for by the office are followed three times per start(); since `restarts++ < 3`
// passes for 0, 1 and 2, a fourth restart status ends the start with an error.
constexpr int kMaxRestarts = 3;
// Caps how many profiles tryAnotherProfile sets aside; with three already taken it returns false
// and start() throws.
constexpr size_t kMaxTakenProfiles = 3;

// Whether the office behind `context` is the process started with `pipe`, rather than
// another office on the same profile that took our start over (it never sees our -env).
bool startedWith(const uno::Reference<uno::XComponentContext>& context, const QString& pipe)
{
    // The macro is expanded by the office that answered, so the result comes from that process's
    // own settings and is compared with the pipe name this start() chose.
    const OUString value = util::theMacroExpander::get(context)->expandMacros("${BrindlemarkInstance}");
    return UnoRuntime::toQt(value) == pipe;
}

} // namespace

// The launch is counted before anything can fail; both catch clauses below add FailedLaunch, so
// every failed start is counted once against its launch.
std::shared_ptr<OfficeInstance> OfficeInstance::start(const std::atomic<bool>* cancel)
{
    BackendState::count(BackendState::Counter::Launch);
    try {
        const QString folder = OfficeLocation::programFolder();
        const auto local = UnoRuntime::localContext(folder);
        const auto resolver = bridge::UnoUrlResolver::create(local);
        // A single deadline covers the whole start: restarts and profile changes do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + BackendState::startTimeout();

        std::shared_ptr<OfficeProfile> profile = OfficeProfile::acquire(BackendState::profileRoot());
        QString pipe = OfficeLaunch::newPipeName();
        auto process = OfficeLaunch::start(folder, profile, pipe);
        int restarts = 0;
        // Profiles that a stray office (not ours, or left by a program that could not end
        // it) still uses: held until the end so that the next choice skips them.
        std::vector<std::shared_ptr<OfficeProfile>> taken;
        // Sets the current profile aside in `taken`, then acquires a new profile with a new pipe
        // name and launches there, replacing the handle in `process`. Example: offices found on A,
        // B and C move each to `taken`, and a fourth refusal returns false.
        auto tryAnotherProfile = [&] {
            if (taken.size() >= kMaxTakenProfiles)
                return false;
            taken.push_back(profile);
            profile = OfficeProfile::acquire(BackendState::profileRoot());
            pipe = OfficeLaunch::newPipeName();
            process = OfficeLaunch::start(folder, profile, pipe);
            return true;
        };

        // Each round makes one connection attempt, then checks for exit, cancellation and the
        // deadline, then sleeps kPollMs.
        for (;;) {
            uno::Reference<uno::XComponentContext> context;
            {
                // A frozen office can hold the connection half made.
                CallWatchdog watch(process, BackendState::startTimeout());
                try {
                    const OUString url = UnoRuntime::toUno(
                        QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe));
                    // NoConnectException only means the pipe is not open yet and is swallowed so
                    // the loop polls again; any other UNO exception reaches the outer catch.
                    context.set(resolver->resolve(url), uno::UNO_QUERY_THROW);
                } catch (const connection::NoConnectException&) {
                }
            }
            if (context.is()) {
                // The identity check and the Desktop creation are bounded by the start timeout as
                // well.
                CallWatchdog watch(process, BackendState::startTimeout());
                if (!startedWith(context, pipe)) {
                    // Ours handed its start over and left; leave the other office alone.
                    context.clear();
                    if (tryAnotherProfile())
                        continue;
                    throw StepError(QStringLiteral("Other offices use the profile folders under %1")
                                        .arg(BackendState::profileRoot()));
                }
                uno::Reference<frame::XDesktop2> desktop = frame::Desktop::create(context);
                // A true result means the watchdog fired during the calls above, so the connection
                // just made is not handed out.
                if (watch.disarm())
                    throw StepError(QStringLiteral("The office stopped answering during its start"));
                // The constructor is private, which is why the shared_ptr is built from `new`
                // rather than make_shared.
                return std::shared_ptr<OfficeInstance>(
                    new OfficeInstance(std::move(process), profile->folder(), profile->tempFolder(), context, desktop));
            }
            // Reached only when this round made no connection.
            if (!process->running()) {
                // A new profile is finished by a restart that the office asks its starter for.
                if (process->exitStatus() == OfficeLaunch::kRestartStatus && restarts++ < kMaxRestarts) {
                    process = OfficeLaunch::start(folder, profile, pipe);
                    continue;
                }
                // Status 0: another office on this profile took the start over.
                if (process->exitStatus() == 0 && tryAnotherProfile())
                    continue;
                // The description of how the process ended, plus its last output line when there
                // is one, makes up the error text.
                QString why = QStringLiteral("The office %1 during its start").arg(process->endDescription());
                const QString line = OfficeLaunch::lastOutputLine(*profile);
                if (!line.isEmpty())
                    why += QStringLiteral(": ") + line;
                throw StepError(why);
            }
            // Cancellation is seen only between attempts, so it takes effect after at most one
            // resolve plus kPollMs.
            if (cancel && *cancel) {
                process->kill();
                throw StepError(QStringLiteral("The office's start was cancelled"));
            }
            // Example: with a start timeout of 20000 ms the message reads "within 20 seconds".
            if (std::chrono::steady_clock::now() >= deadline) {
                process->kill();
                throw StepError(QStringLiteral("The office did not accept a connection within %1 seconds")
                                    .arg(BackendState::startTimeout().count() / 1000.0));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    } catch (const uno::Exception& e) {
        BackendState::count(BackendState::Counter::FailedLaunch);
        throw StepError(QStringLiteral("The office could not be reached: %1").arg(UnoRuntime::describe(e)));
    } catch (...) {
        BackendState::count(BackendState::Counter::FailedLaunch);
        throw;
    }
}

OfficeInstance::OfficeInstance(std::shared_ptr<OfficeProcess> process, QString profileFolder,
    QString tempFolder, uno::Reference<uno::XComponentContext> context, uno::Reference<frame::XDesktop2> desktop)
    : m_process(std::move(process))
    , m_profileFolder(std::move(profileFolder))
    , m_tempFolder(std::move(tempFolder))
    , m_context(std::move(context))
    , m_desktop(std::move(desktop))
{
}

OfficeInstance::~OfficeInstance()
{
    // Safe to reach after an explicit end(): the exchange there makes the second call return at
    // once.
    end();
}

bool OfficeInstance::alive()
{
    return !m_ended && m_process->running();
}

QString OfficeInstance::end()
{
    // Only the first caller does the work; later calls, including the destructor's, return an
    // empty string without waiting.
    if (m_ended.exchange(true))
        return {};
    QString failure;
    bool terminated = false;
    if (m_process->running()) {
        // Example: a 30 s call timeout gives a 5 s bound; a 2 s call timeout gives 2 s.
        const auto bound = std::min(BackendState::callTimeout(), std::chrono::milliseconds(kQuitGraceMs));
        CallWatchdog watch(m_process, bound);
        try {
            // XDesktop::terminate returns false when the office declines to quit; then the process
            // is ended without a grace wait.
            terminated = m_desktop->terminate();
        } catch (const uno::Exception&) {
            // The connection may close before the answer arrives: the office is going.
            terminated = true;
        }
        // The watchdog fired, so the terminate result is ignored and the reason is returned to the
        // caller.
        if (watch.disarm()) {
            terminated = false;
            failure = QStringLiteral("The office did not answer quit within %1 seconds and was ended")
                          .arg(bound.count() / 1000.0);
        }
    }
    // The UNO references are dropped before the process is ended.
    m_desktop.clear();
    m_context.clear();
    m_process->end(terminated ? kQuitGraceMs : 0); // a refused terminate leaves nothing to wait for
    return failure;
}

void OfficeInstance::kill()
{
    // Plain assignment rather than exchange, so kill() also works after end() or after explain()
    // ended the instance.
    m_ended = true;
    m_process->kill();
    m_desktop.clear();
    m_context.clear();
    m_process->end(0);
}

bool OfficeInstance::answers(std::chrono::milliseconds bound)
{
    if (m_ended || !m_process->running())
        return false;
    CallWatchdog watch(m_process, bound);
    bool ok = true;
    try {
        // The result is discarded: only whether the office returns in time, without a UNO error,
        // matters.
        m_desktop->getComponents()->createEnumeration();
    } catch (const uno::Exception&) {
        ok = false;
    }
    // Both a timeout and a UNO failure kill the office, so one that fails this check is not
    // reused.
    if (watch.disarm() || !ok) {
        qCInfo(lcOffice) << "office" << pid() << "did not answer within" << bound.count() << "ms; killed";
        kill();
        return false;
    }
    return true;
}

int OfficeInstance::documentCount()
{
    // Unlike answers(), a failure here only yields -1; the instance is neither ended nor tainted
    // by this method.
    if (m_ended)
        return -1;
    CallWatchdog watch(m_process, BackendState::callTimeout());
    try {
        int n = 0;
        uno::Reference<container::XEnumeration> all = m_desktop->getComponents()->createEnumeration();
        while (all->hasMoreElements()) {
            all->nextElement();
            ++n;
        }
        // A count gathered after the watchdog fired is discarded.
        return watch.disarm() ? -1 : n;
    } catch (const uno::Exception&) {
        return -1;
    }
}

bool OfficeInstance::closeAllDocuments(std::chrono::milliseconds bound)
{
    if (m_ended || !m_process->running())
        return false;
    CallWatchdog watch(m_process, bound);
    bool closed = true;
    try {
        uno::Reference<container::XEnumeration> all = m_desktop->getComponents()->createEnumeration();
        // All documents are collected first and then closed, so closing does not change the
        // enumeration being walked.
        std::vector<uno::Reference<util::XCloseable>> open;
        while (all->hasMoreElements())
            open.emplace_back(all->nextElement(), uno::UNO_QUERY);
        for (auto& document : open) {
            // A component without XCloseable stops the loop and makes the result false; the ones
            // before it are already closed.
            if (!document.is()) {
                closed = false;
                break;
            }
            uno::Reference<util::XModifiable> modifiable(document, uno::UNO_QUERY);
            if (modifiable.is())
                modifiable->setModified(false);
            document->close(true);
        }
        // A fresh enumeration confirms that nothing is left open.
        closed = closed && !m_desktop->getComponents()->createEnumeration()->hasMoreElements();
    } catch (const uno::Exception&) {
        closed = false;
    }
    // One that stopped answering is ended: it is not alive() from here on, whatever its
    // process still does while the kill takes effect.
    if (watch.disarm()) {
        qCInfo(lcOffice) << "office" << pid() << "did not answer within" << bound.count() << "ms; killed";
        kill();
        return false;
    }
    return closed;
}

void OfficeInstance::warmUp()
{
    auto url = [](const QString& file) {
        return UnoRuntime::toUno(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    };
    // The profile folder's path gets a suffix with no separator, so "/tmp/p1" yields the sibling
    // file "/tmp/p1.warm.doc".
    const OUString doc = url(m_profileFolder + QStringLiteral(".warm.doc"));
    const OUString pdf = url(m_profileFolder + QStringLiteral(".warm.pdf"));
    // Goes through call() with `hooked` false: the test hook does not see it, and its failures
    // come out as call()'s exceptions.
    call(
        "warm-up",
        [&] {
            uno::Reference<frame::XComponentLoader> loader(m_desktop, uno::UNO_QUERY_THROW);
            uno::Reference<text::XTextDocument> blank(
                loader->loadComponentFromURL("private:factory/swriter", "_blank", 0,
                    UnoRuntime::properties({ { "Hidden", uno::Any(true) } })),
                uno::UNO_QUERY_THROW);
            uno::Reference<text::XText> text = blank->getText();
            text->setString("Warm-up");
            uno::Reference<beans::XPropertySet>(text->getStart(), uno::UNO_QUERY_THROW)
                ->setPropertyValue("CharFontName", uno::Any(OUString("Liberation Sans")));
            uno::Reference<frame::XStorable>(blank, uno::UNO_QUERY_THROW)
                ->storeToURL(doc,
                    UnoRuntime::properties({ { "FilterName", uno::Any(OUString("MS Word 97")) },
                        { "Overwrite", uno::Any(true) } }));
            uno::Reference<util::XCloseable>(blank, uno::UNO_QUERY_THROW)->close(true);

            // Reloading the saved ".doc" runs the Word import filter; ReadOnly keeps the file from
            // being locked for editing.
            uno::Reference<lang::XComponent> loaded = loader->loadComponentFromURL(doc, "_blank", 0,
                UnoRuntime::properties({ { "Hidden", uno::Any(true) }, { "ReadOnly", uno::Any(true) } }));
            uno::Reference<frame::XStorable>(loaded, uno::UNO_QUERY_THROW)
                ->storeToURL(pdf,
                    UnoRuntime::properties({ { "FilterName", uno::Any(OUString("writer_pdf_Export")) },
                        { "FilterData", uno::Any(OfficeDocument::pdfFilterData()) } }));
            uno::Reference<util::XCloseable>(loaded, uno::UNO_QUERY_THROW)->close(true);
        },
        false);
}

// Decides what call() throws: a timeout ends the instance (InstanceLost), a runtime exception
// whose process ends within kEndSettleMs marks it died (InstanceDied), anything else keeps the
// message (AutomationError).
QString OfficeInstance::explain(
    const QString& member, const QString& message, bool timedOut, bool disconnected)
{
    if (timedOut) {
        // The process is ended at once; the UNO references stay set until end() or kill().
        m_ended = true;
        m_process->end(0);
        return QStringLiteral("The office did not answer %1 within %2 seconds and was ended")
            .arg(member)
            .arg(BackendState::callTimeout().count() / 1000.0);
    }
    // A lost connection shows as a runtime exception, a moment before the ended process
    // can be reaped.
    if (disconnected && m_process->waitForEnd(kEndSettleMs)) {
        m_died = true;
        m_ended = true;
        return QStringLiteral("The office %1 during %2").arg(m_process->endDescription(), member);
    }
    return message;
}
