#include "core/ReportingProcedure.h"

#include <QDebug>

namespace {
ReportingProcedure::Presenter& presenter()
{
    static ReportingProcedure::Presenter p;
    return p;
}
thread_local ReportHold* t_hold = nullptr;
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

void ReportingProcedure::report(int line, const QString& description)
{
    ++m_failures;
    const QString message = BuildErrorReport(description, m_identifier, line);
    if (t_hold) {
        t_hold->m_reports << message;
        return;
    }
    if (presenter())
        presenter()(message);
    else
        qWarning().noquote() << message;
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
    if (!m_active)
        return;
    m_active = false;
    if (t_hold == this)
        t_hold = m_outer;
}

void ReportHold::show()
{
    end();
    const QStringList reports = std::exchange(m_reports, {});
    for (const QString& message : reports) {
        if (t_hold)
            t_hold->m_reports << message;
        else if (presenter())
            presenter()(message);
        else
            qWarning().noquote() << message;
    }
}

void ReportHold::drop()
{
    end();
    m_reports.clear();
}
