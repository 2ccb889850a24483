#pragma once

#include "office/WordSurface.h"

#include <com/sun/star/text/XTextDocument.hpp>

class OfficeInstance;

// How a file becomes a text document in an office: hidden, nothing run, nothing fetched.
namespace DocumentLoad {

// Loads `url` in `office`. Macros never run and links are never updated; links to
// pictures elsewhere are not fetched (the office treats the file as from an untrusted
// place); the document's own macros are taken out, so that nothing saved from it carries
// them. A password or a file that is not a word-processing document throws
// Word::DocumentRefused (Word::kPasswordProtected, Word::kNotADocument);
// other failures the office's own error, as its calls do.
css::uno::Reference<css::text::XTextDocument> load(
    OfficeInstance& office, const rtl::OUString& url, bool readOnly);

// Whether the office's import filter `filter` reads a word-processing document of the
// kinds a template may be (.dot, .doc, .docx, .odt, .rtf; also their flat and template
// forms).
bool isDocumentFilter(const QString& filter);

} // namespace DocumentLoad
