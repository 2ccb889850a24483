#pragma once

#include "core/PrintQueue.h"
#include "docgen/NoticeExport.h"

// Prints a notice on `queue`, after asking whether the queue can print now: a PDF notice
// (its name ends in .pdf) as it is, any other notice document converted to PDF by
// `convert` in the temporary folder first, the PDF going again once the printing system
// has it. `title` names the job and, in a failure, the notice. Returns what failed, or nothing.
std::optional<Failure> PrintNotice(const QString& notice, const QString& title, const PrintQueue& queue,
    const PrintQueue::Options& options, const NoticeConverter& convert = ConvertNotice);
