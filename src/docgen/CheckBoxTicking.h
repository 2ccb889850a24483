#pragma once

class NoticeWindows;
class ReportingProcedure;

namespace Word {
class Document;
}

// Step 161: the check boxes of `doc` that stand for a warning level or an offence (by name
// or caption, Discipline::boxKey) ticked when the notice has it and cleared when not. A
// notice without a level and without offences leaves every box as the template has it.
void TickCheckBoxes(ReportingProcedure& proc, const NoticeWindows& windows, Word::Document& doc);
