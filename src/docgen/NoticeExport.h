#pragma once

#include <QString>

#include <optional>

// The Word file format that a saved notice takes from its name's extension (any letter
// case): .docx, .odt, .pdf and .rtf are converted; any other name gets the notice's bytes.
std::optional<int> ExportFormatFor(const QString& path);

// Saves the notice document `notice` at `target`: its bytes as they are, or converted by
// the word processor into the format of the target's extension. The new file is written
// beside the target and renamed over it, so a failure leaves whatever stood there as it
// was and a link at the path is replaced, not written through. Throws StepError.
void SaveNoticeAs(const QString& notice, const QString& target);
