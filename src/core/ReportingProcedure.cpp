/*
 * Routes the reports of ReportingProcedure steps. Each failure is counted and formatted, then
 * either kept by the innermost ReportHold on this thread or delivered at once to the recorder, the
 * presenter or the log. Holds form a per-thread stack through m_outer, so a hold's show passes its
 * reports to the hold around it, and only one with no hold around it delivers them.
 */
#include "core/ReportingProcedure.h"

#include <QDebug>

namespace {
ReportingProcedure::Presenter& presenter()
{
    // One presenter and one recorder serve every procedure on every thread; setPresenter and
    // setRecorder replace them.
    static ReportingProcedure::Presenter p;
    return p;
}
ReportingProcedure::Recorder& recorder()
{
    static ReportingProcedure::Recorder r;
    return r;
}
// The innermost active hold on this thread, or null; each thread has its own.
thread_local ReportHold* t_hold = nullptr;

// Hands a report to the recorder, the presenter, or the log, in that order of preference.
void Deliver(const QString& description, const std::optional<Failure>& failure, const QString& message)
{
    if (recorder())
        recorder()(description, failure);
    else if (presenter())
        presenter()(message);
    else
        qWarning().noquote() << message;
}
} // namespace

QString BuildErrorReport(const QString& description, const QString& identifier, int line)
{
    return description + QStringLiteral("\r\n") + identifier + QStringLiteral("at line ") + QString::number(line)
        + QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ")
        + QLatin1String(kSupportAddress);
}

void ReportingProcedure::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

void ReportingProcedure::setRecorder(Recorder r)
{
    recorder() = std::move(r);
}

void ReportingProcedure::report(int line, const QString& description, const std::optional<Failure>& failure)
{
    // Counted even while held, so failures() includes reports that a hold later drops.
    ++m_failures;
    const QString message = BuildErrorReport(description, m_identifier, line);
    if (t_hold) {
        t_hold->m_reports.push_back({ description, failure, message });
        return;
    }
    Deliver(description, failure, message);
}

void ReportingProcedure::noteHeld(const std::exception& e)
{
    if (t_hold && t_hold->m_marks && t_hold->m_marks(e))
        t_hold->m_marked = true;
}

ReportHold::ReportHold(Matcher marks)
    : m_marks(std::move(marks))
    , m_outer(t_hold)
{
    t_hold = this;
}

ReportHold::~ReportHold()
{
    end();
}

void ReportHold::end()
{
    // end runs from show or drop and again from the destructor; this flag makes the later calls do
    // nothing.
    if (!m_active)
        return;
    m_active = false;
    // Only the innermost hold restores the one around it; a hold ended out of order leaves t_hold
    // as it is.
    if (t_hold == this)
        t_hold = m_outer;
}

void ReportHold::show()
{
    end();
    // The hold is ended first, so t_hold names the outer hold, and the kept reports move into it
    // in their order.
    const std::vector<Held> reports = std::exchange(m_reports, {});
    for (const Held& held : reports) {
        if (t_hold)
            t_hold->m_reports.push_back(held);
        else
            Deliver(held.description, held.failure, held.message);
    }
}

void ReportHold::drop()
{
    end();
    m_reports.clear();
}
