#include "core/ReportingProcedure.h"

#include <QDebug>

namespace {
ReportingProcedure::Presenter& presenter()
{
    static ReportingProcedure::Presenter p;
    return p;
}
ReportingProcedure::Recorder& recorder()
{
    static ReportingProcedure::Recorder r;
    return r;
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
    ++m_failures;
    if (recorder()) {
        recorder()(description, failure);
        return;
    }
    const QString message = BuildErrorReport(description, m_identifier, line);
    if (presenter())
        presenter()(message);
    else
        qWarning().noquote() << message;
}
