#pragma once

#include "core/StepError.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <vector>
#include <utility>

// The support address that every "Application Error" report names.
inline constexpr const char* kSupportAddress = "support@brindlemark.example.com";

// The report text for a failure at `line` of the procedure `identifier`.
QString BuildErrorReport(const QString& description, const QString& identifier, int line);

// A procedure written as numbered steps. A failing step is reported once, in the
// "Application Error" box, and the procedure goes on with the step after it.
// The helpers below encode where "after it" is for loops and conditions.
class ReportingProcedure
{
public:
    // Shows a finished report. The GUI installs the message box; tests install a recorder.
    using Presenter = std::function<void(const QString& message)>;
    static void setPresenter(Presenter presenter);
    // Takes each failure instead of the presenter, as its description and, when the step
    // gave them, its fields: for callers that word failures their own way (the command line).
    using Recorder = std::function<void(const QString& description, const std::optional<Failure>& failure)>;
    static void setRecorder(Recorder recorder);

    explicit ReportingProcedure(QString identifier)
        : m_identifier(std::move(identifier))
    {
    }

    const QString& identifier() const { return m_identifier; }
    int failures() const { return m_failures; }

    // Called after a failure has been reported; it may decide that the steps after it
    // cannot run (setSkipping).
    using FailureHook = std::function<void(const std::exception&)>;
    void setFailureHook(FailureHook hook) { m_failureHook = std::move(hook); }

    // While skipping, steps neither run nor report: what they work on is gone, and one
    // report has already said so.
    void setSkipping(bool on) { m_skipping = on; }
    bool skipping() const { return m_skipping; }

    // Runs step `line`. Returns true when it finished without failure.
    template <class F>
    bool step(int line, F&& f)
    {
        if (m_skipping)
            return false;
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            const auto* stepError = dynamic_cast<const StepError*>(&e);
            report(line, QString::fromStdString(e.what()), stepError ? stepError->failure() : std::nullopt);
            noteHeld(e);
            if (m_failureHook)
                m_failureHook(e);
        } catch (...) {
            report(line, QStringLiteral("Unknown failure"));
        }
        return false;
    }

    // "If" at `line`: a condition that fails enters the branch, as the next statement does.
    template <class C, class Then>
    void ifThen(int line, C&& condition, Then&& then)
    {
        bool value = true;
        step(line, [&] { value = condition(); });
        if (value)
            then();
    }

    template <class C, class Then, class Else>
    void ifThenElse(int line, C&& condition, Then&& then, Else&& otherwise)
    {
        bool value = true;
        step(line, [&] { value = condition(); });
        if (value)
            then();
        else
            otherwise();
    }

    // "For i = first To last" with its header at `header` and its "Next" at `end`.
    template <class Body>
    void forRange(int header, int end, int first, int last, Body&& body)
    {
        (void)header;
        (void)end; // a counted loop over constants cannot fail at its header or end
        for (int i = first; i <= last; ++i)
            body(i);
    }

    // "For Each item In collection": `get` is the header at `header`, the "Next" is at `end`.
    // A failed header enters the body once with an empty item; the "Next" of a loop that
    // never started then fails too, and the procedure goes on after the loop.
    template <class Get, class Body>
    void forEach(int header, int end, Get&& get, Body&& body)
    {
        using Collection = decltype(get());
        Collection items {};
        if (step(header, [&] { items = get(); })) {
            for (auto& item : items)
                body(item);
            return;
        }
        typename Collection::value_type none {};
        body(none);
        step(end, [] { throw StepError(QStringLiteral("For loop not initialized")); });
    }

    void report(int line, const QString& description, const std::optional<Failure>& failure = std::nullopt);

private:
    void noteHeld(const std::exception& e);

    QString m_identifier;
    int m_failures = 0;
    bool m_skipping = false;
    FailureHook m_failureHook;
};

// While it lives, the reports of every procedure on this thread are kept instead of
// shown, and a failure that `marks` matches is noted: a caller that may do the work once
// more decides afterwards whether the user sees them (show) or not (the hold just ends).
class ReportHold
{
public:
    using Matcher = std::function<bool(const std::exception&)>;
    explicit ReportHold(Matcher marks);
    ~ReportHold();
    ReportHold(const ReportHold&) = delete;
    ReportHold& operator=(const ReportHold&) = delete;

    // A failure matched.
    bool marked() const { return m_marked; }
    // Ends the hold and shows what it kept, in order.
    void show();
    // Ends the hold; what it kept is not shown.
    void drop();

private:
    friend class ReportingProcedure;
    void end();

    // A kept report: its words for the recorder and the window's whole text.
    struct Held {
        QString description;
        std::optional<Failure> failure;
        QString message;
    };

    Matcher m_marks;
    std::vector<Held> m_reports;
    bool m_marked = false;
    bool m_active = true;
    ReportHold* m_outer = nullptr;
};
