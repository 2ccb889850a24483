#pragma once

#include "core/FileOps.h"

#include <QString>

#include <functional>
#include <optional>

// The Word file format that a saved notice takes from its name's extension (any letter
// case): .docx, .odt, .pdf and .rtf are converted; any other name gets the notice's bytes.
std::optional<int> ExportFormatFor(const QString& path);

// Writes the notice document `notice` converted into the Word file format `format` at
// `out`, through a new "Word.Application" that opens the file. Throws StepError.
void ConvertNotice(const QString& notice, const QString& out, int format);

// What writes a converted notice: ConvertNotice, or a caller's own way to the same file
// (the command line's office still holds the document it has just filled).
using NoticeConverter = std::function<void(const QString& notice, const QString& out, int format)>;

// Saves the notice document `notice` at `target`: its bytes as they are, or converted by
// the word processor into the format of the target's extension and checked as that format
// requires, by `convert`. The new file is written beside the target under a hidden name and put in its
// place by FileOps::Place (its mode, no partial file, a link replaced and not written
// through). A PDF is signed first when PdfSignature has a certificate. Returns what failed,
// naming the target, or nothing.
std::optional<Failure> SaveNotice(const QString& notice, const QString& target, FileOps::Existing existing,
    const NoticeConverter& convert = ConvertNotice);

// The window's save: SaveNotice replacing what is there; throws StepError with the failure.
void SaveNoticeAs(const QString& notice, const QString& target);
