/*
 * A find object keeps its search settings in its range through findSettings(), so every find
 * object of one range shares them. Execute copies those settings and overrides them with any text,
 * replacement or replace mode it is given. The range then runs the search.
 */
#pragma once

#include "office/uno/OfficeRange.h"

// The find object of one range: the settings of the next Execute.
class OfficeFind : public Word::FindImpl
{
public:
    explicit OfficeFind(std::shared_ptr<OfficeRange> range);

    void clearFormatting() override;
    void clearReplacementFormatting() override;
    void setText(const QString& text) override;
    void setReplacementText(const QString& text) override;
    void setForward(bool value) override;
    void setWrap(int value) override;
    void setFormat(bool value) override;
    void setMatchCase(bool value) override;
    void setMatchWholeWord(bool value) override;
    void setMatchWildcards(bool value) override;
    void setMatchSoundsLike(bool value) override;
    void setMatchAllWordForms(bool value) override;
    bool execute(const Word::ExecuteArgs& args) override;

private:
    OfficeRange::Search& settings() { return m_range->findSettings(); }

    std::shared_ptr<OfficeRange> m_range;
};
