/*
 * Reads a story's paragraphs in order and turns each paragraph's consecutive plain-text portions
 * into runs, descending into table cells as it meets them. Each piece of a run records its text
 * range and where its characters begin in the run's joined text. replace uses those offsets to
 * find where an occurrence starts, then edits the office text through a cursor created there.
 * Every office object touched along the way is pushed onto `held`.
 */
#include "office/uno/TextRuns.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextTable.hpp>

#include <algorithm>

using namespace css;

namespace TextRuns {

namespace {

using Held = std::vector<uno::Reference<uno::XInterface>>;

// Portions that take no place in the text: a run goes on across them.
bool zeroWidth(const OUString& type)
{
    // Any portion type that is neither "Text" nor listed here ends the current run.
    return type == "Bookmark" || type == "ReferenceMark" || type == "DocumentIndexMark" || type == "Redline"
        || type == "SoftPageBreak" || type == "Ruby";
}

// An empty run is dropped. Resetting the run makes the next piece start again at offset 0.
void flush(Run& run, std::vector<Run>& out)
{
    if (!run.text.isEmpty())
        out.push_back(std::move(run));
    run = Run();
}

void readText(const uno::Reference<text::XText>& text, std::vector<Run>& out, Held& held, int depth)
{
    uno::Reference<container::XEnumerationAccess> access(text, uno::UNO_QUERY);
    // Text that cannot be enumerated yields no runs, and tables nested deeper than eight cells
    // inside cells are skipped.
    if (!access.is() || depth > 8)
        return;
    uno::Reference<container::XEnumeration> paragraphs = access->createEnumeration();
    held.push_back(paragraphs);
    while (paragraphs->hasMoreElements()) {
        const uno::Any element = paragraphs->nextElement();
        uno::Reference<text::XTextTable> table(element, uno::UNO_QUERY);
        // A table gives no run of its own; its cells' runs follow one another in the order of
        // getCellNames.
        if (table.is()) {
            held.push_back(table);
            for (const OUString& name : table->getCellNames()) {
                uno::Reference<text::XText> cell(table->getCellByName(name), uno::UNO_QUERY);
                if (!cell.is())
                    continue;
                held.push_back(cell);
                readText(cell, out, held, depth + 1);
            }
            continue;
        }
        uno::Reference<container::XEnumerationAccess> paragraph(element, uno::UNO_QUERY);
        if (!paragraph.is())
            continue;
        held.push_back(paragraph);
        uno::Reference<container::XEnumeration> portions = paragraph->createEnumeration();
        held.push_back(portions);
        // A new run for each paragraph, so a run never spans two paragraphs.
        Run run;
        while (portions->hasMoreElements()) {
            uno::Reference<beans::XPropertySet> props(portions->nextElement(), uno::UNO_QUERY);
            uno::Reference<text::XTextRange> range(props, uno::UNO_QUERY);
            // A portion that lacks either interface is treated like a field and ends the run.
            if (!props.is() || !range.is()) {
                flush(run, out);
                continue;
            }
            held.push_back(props);
            OUString type;
            props->getPropertyValue("TextPortionType") >>= type;
            if (type == "Text") {
                // The offset is the text's length before appending: pieces "ab" and "cde" get
                // starts 0 and 2 in "abcde".
                run.pieces.push_back({ range, int(run.text.size()) });
                run.text += UnoRuntime::toQt(range->getString());
            } else if (!zeroWidth(type)) {
                flush(run, out);
            }
        }
        flush(run, out);
    }
}

} // namespace

std::vector<Run> read(const uno::Reference<text::XText>& text, Held& held)
{
    std::vector<Run> out;
    readText(text, out, held, 0);
    return out;
}

QString joined(const std::vector<Run>& runs)
{
    QString out;
    for (const Run& run : runs)
        out += run.text + QLatin1Char('\n');
    return out;
}

// upper_bound finds the first piece starting after `at`, and the one before it is the piece
// holding `at`. With starts 0 and 2: at 0 gives the piece at 0, while at 2 and at 3 both give the
// piece at 2.
void replace(const Run& run, int at, int length, const OUString& value, Held& held)
{
    // The piece where the occurrence starts; a cursor from there counts characters only.
    auto piece = std::upper_bound(run.pieces.begin(), run.pieces.end(), at,
                     [](int offset, const Run::Piece& p) { return offset < p.start; })
        - 1;
    const uno::Reference<text::XText> owner = piece->range->getText();
    const uno::Reference<text::XTextRange> start = piece->range->getStart();
    held.push_back(owner);
    held.push_back(start);
    // The cursor is made in the text that owns the piece, such as a cell or a header, not in the
    // text the walk began with.
    uno::Reference<text::XTextCursor> cursor = owner->createTextCursorByRange(start);
    held.push_back(cursor);
    auto move = [&](int count, bool expand) {
        while (count > 0) {
            // goRight takes a sal_Int16, so long moves go in steps of at most 32767: a move of
            // 40000 is 32767 and then 7233.
            const sal_Int16 step = static_cast<sal_Int16>(std::min(count, 0x7fff));
            cursor->goRight(step, expand);
            count -= step;
        }
    };
    move(at - piece->start, false);
    // The selection may run past the starting piece into the following ones, because the cursor
    // counts characters and not pieces.
    move(length, true);
    cursor->setString(value);
}

} // namespace TextRuns
