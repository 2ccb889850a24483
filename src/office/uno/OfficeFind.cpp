#include "office/uno/OfficeFind.h"

OfficeFind::OfficeFind(std::shared_ptr<OfficeRange> range)
    : m_range(std::move(range))
{
}

// Formatting is never searched for: the search is plain text.
void OfficeFind::clearFormatting() { }
void OfficeFind::clearReplacementFormatting() { }
void OfficeFind::setText(const QString& text)
{
    settings().text = text;
}
void OfficeFind::setReplacementText(const QString& text)
{
    settings().replacement = text;
}
void OfficeFind::setForward(bool value)
{
    settings().forward = value;
}
// A replace-all covers the whole range whatever the wrap; a single search starts at the
// range's start, so wrapping adds nothing.
void OfficeFind::setWrap(int) { }
void OfficeFind::setFormat(bool) { }
void OfficeFind::setMatchCase(bool value)
{
    settings().matchCase = value;
}
void OfficeFind::setMatchWholeWord(bool value)
{
    settings().matchWholeWord = value;
}
// Texts are always matched literally: no wildcards, sound-alikes or word forms.
void OfficeFind::setMatchWildcards(bool) { }
void OfficeFind::setMatchSoundsLike(bool) { }
void OfficeFind::setMatchAllWordForms(bool) { }

bool OfficeFind::execute(const Word::ExecuteArgs& args)
{
    OfficeRange::Search search = settings();
    if (args.findText)
        search.text = *args.findText;
    if (args.replaceWith)
        search.replacement = *args.replaceWith;
    search.replace = args.replace.value_or(0);
    return m_range->execute(search);
}
