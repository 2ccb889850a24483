/*
 * Talks to CUPS through its C API on the default connection: it lists destinations, asks the
 * server over IPP for one printer's state and submits a file with options. Failures become short
 * sentences built from cupsLastErrorString, with a final full stop removed so they fit inside a
 * longer line. A PrintQueue holds only the queue name, used in the printer URI, the messages and
 * the submission.
 */
#include "core/PrintQueue.h"

#include <QFile>

#include <cups/cups.h>

#include <memory>

namespace {

// Frees the IPP response with ippDelete on every return path of problem.
struct IppDeleter
{
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// The printing system's words for the last failure, without the full stop: the line
// ends without one.
QString LastError()
{
    QString why = QString::fromUtf8(cupsLastErrorString());
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    return why;
}

QString Unreachable()
{
    return QStringLiteral("the printing system (CUPS) cannot be reached: %1").arg(LastError());
}

} // namespace

QStringList PrintQueue::names()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList out;
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance)
            out << QString::fromUtf8(dests[i].name);
    cupsFreeDests(count, dests);
    out.removeDuplicates();
    return out;
}

QString PrintQueue::defaultName()
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    const QString name = dest ? QString::fromUtf8(dest->name) : QString();
    // With no default destination, the count passed is 0.
    cupsFreeDests(dest ? 1 : 0, dest);
    return name;
}

QString PrintQueue::problem() const
{
    const QByteArray name = m_name.toUtf8();
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
        "/printers/%s", name.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[]
        = { "printer-state", "printer-state-message", "printer-is-accepting-jobs" };
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    // cupsDoRequest frees the request itself, so only the response is held here.
    const Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    const ipp_status_t status = cupsLastError();
    // A missing queue is told apart from a server problem; no response, or any status past the
    // successful range, counts as unreachable.
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return QStringLiteral("there is no printer named \"%1\"").arg(m_name);
    if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return Unreachable();

    ipp_attribute_t* message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT);
    const char* text = message ? ippGetString(message, 0, nullptr) : nullptr;
    const QString why = text && *text ? QStringLiteral(": ") + QString::fromUtf8(text) : QString();
    ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    // A stopped queue is reported before one refusing jobs; either message gets the printer's own
    // text after ": " only when that text is non-empty.
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED)
        return QStringLiteral("the printer \"%1\" is stopped%2").arg(m_name, why);
    ipp_attribute_t* accepting
        = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0))
        return QStringLiteral("the printer \"%1\" is refusing jobs%2").arg(m_name, why);
    return {};
}

QList<QPair<QString, QString>> PrintQueue::optionValues(const Options& options)
{
    QList<QPair<QString, QString>> out;
    // Copies and collation are sent only for more than one copy: copies 3 with collate off gives
    // copies=3 and collate=false; with one copy neither is sent.
    if (options.copies > 1) {
        out.append({ QStringLiteral("copies"), QString::number(options.copies) });
        out.append({ QStringLiteral("collate"),
            options.collate ? QStringLiteral("true") : QStringLiteral("false") });
    }
    if (!options.pageRanges.isEmpty())
        out.append({ QStringLiteral("page-ranges"), options.pageRanges });
    if (!options.sides.isEmpty())
        out.append({ QStringLiteral("sides"), options.sides });
    return out;
}

QString PrintQueue::submit(const QString& pdf, const QString& title, const Options& options, int* job) const
{
    int count = 0;
    cups_option_t* values = nullptr;
    for (const auto& [option, value] : optionValues(options))
        count = cupsAddOption(option.toUtf8().constData(), value.toUtf8().constData(), count, &values);
    const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, m_name.toUtf8().constData(),
        QFile::encodeName(pdf).constData(), title.toUtf8().constData(), count, values);
    cupsFreeOptions(count, values);
    // The number is stored even on failure, when it is 0 or less.
    if (job)
        *job = id;
    if (id > 0)
        return {};
    const ipp_status_t status = cupsLastError();
    // Only an unavailable service is worded as an unreachable server; any other status is a
    // refusal with CUPS's reason.
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return Unreachable();
    return QStringLiteral("the printing system refused the job: %1").arg(LastError());
}
