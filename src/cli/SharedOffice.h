#pragma once

// The command line's use of the office service: every "Word.Application" of one notice
// shares one office, leased from the backend's pool, where the pool's policy (the command
// line's numbers) keeps it or replaces it. Quitting an application closes what it left
// open and keeps the office for the notice's next one.
//
// The office keeps the template it loaded between notices: each notice's fill is taken
// back (the office's undo) once the notice is written, and the template's text checked
// against what was loaded; the next notice with the same template bytes fills it again
// instead of loading it. Such an office stays leased between notices until the pool's
// policy would replace it. A template whose fill cannot be taken back (placeholders in
// drawing shapes or comments), or whose text is not whole again, is loaded for each
// notice as before.
#include <QString>

namespace SharedOffice {

// Offices serve this many notices before they are replaced.
inline constexpr int kNoticesPerOffice = 200;

// Registers the office backend with the command line's policy and its profiles under
// `profileRoot`, and wraps its factory for "Word.Application".
void install(const QString& profileRoot);

// Where the command line keeps its offices' profiles between runs, apart from the
// window program's: a profile made once saves each later run's office about a second
// of start. Runs at the same time each take a profile of their own. `fallback` when that
// folder cannot be made or written (no home folder, say).
QString profileRoot(const QString& fallback);

// Called between notices: takes the last notice's fill back; gives the office back to the
// pool, which keeps it for the next notice or replaces it when it has served its notices
// or grown past its memory bound (an office holding its template is kept leased while
// none of that applies and it answers).
void recycleIfWorn();
void setNoticesPerOffice(int count); // default kNoticesPerOffice

// Whether the next notice is exported in another format. Then the fill's Word file is not
// written when the document it filled stays open for the export (exportNotice).
void exportFollows(bool follows);

// Writes the notice `notice` (the Word file the fill wrote) converted into the Word file
// format `format` at `out`. When the office still holds the document it saved as
// `notice`, that document is saved in the new format at once instead of being loaded
// again from the file. Throws StepError.
void exportNotice(const QString& notice, const QString& out, int format);

// Ends the shared office, if any, and waits (bounded) for the backend's offices to end.
void shutdown();

} // namespace SharedOffice
