#pragma once

// The check at start that the word processor can be started.
namespace IsInstalled {

// Creates "Word.Application" and quits it; when that fails, tells the user once. Never fails.
void CheckWordInstalled();

} // namespace IsInstalled
