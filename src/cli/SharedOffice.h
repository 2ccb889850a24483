#pragma once

// One office for every "Word.Application" a process creates, so that a run of many
// notices starts its office once. Quitting an application closes what it left open and
// keeps the office; an office that has ended is replaced at the next creation.
#include <QString>

namespace SharedOffice {

// Registers the office backend with no standbys and its profiles under `profileRoot`,
// and wraps its factory for "Word.Application".
void install(const QString& profileRoot);

// Where the command line keeps its offices' profiles between runs, apart from the
// window program's: a profile made once saves each later run's office about a second
// of start. Runs at the same time each take a profile of their own. `fallback` when that
// folder cannot be made or written (no home folder, say).
QString profileRoot(const QString& fallback);

// Whether a document saved as a Word file must be written. Without it, such a save only
// marks the document: opening that file again gives the document itself, which is then
// saved in the format wanted. True unless set.
void setWordFileNeeded(bool needed);

// Called between notices: replaces the office when it has served its number of
// applications or grown past its memory bound.
void recycleIfWorn();
void setCreationsPerOffice(int count); // default 400

// Ends the shared office, if any.
void shutdown();

} // namespace SharedOffice
