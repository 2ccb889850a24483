/*
 * Implements each handle member by forwarding it to its backend interface, and keeps the registry
 * of class-name factories that CreateObject consults. Each member first passes its pointer through
 * need, which throws "Object variable not set" for an empty handle. A handle left empty by a
 * failed step therefore makes every later call on it fail the same way. Class names are
 * lower-cased both when stored and when looked up, so registration and creation ignore case.
 */
#include "office/WordSurface.h"

#include <QHash>

namespace Word {

namespace {

QHash<QString, Factory>& registry()
{
    static QHash<QString, Factory> r;
    return r;
}

// Returns the pointer itself, so a member chains straight onto it, as in need(m_impl)->find().
template <class P>
P& need(P& p)
{
    if (!p)
        throw AutomationError(QLatin1String(kObjectNotSet));
    return p;
}

} // namespace

void RegisterClass(const QString& className, Factory factory)
{
    // An empty factory removes the entry instead of being stored. RegisteredClass then gives an
    // empty factory, and CreateObject throws.
    if (factory)
        registry().insert(className.toLower(), std::move(factory));
    else
        registry().remove(className.toLower());
}

Factory RegisteredClass(const QString& className)
{
    return registry().value(className.toLower());
}

Application CreateObject(const QString& className)
{
    const auto it = registry().constFind(className.toLower());
    // An unknown name and an entry holding an empty factory both fail with the same "can't create"
    // message.
    if (it == registry().constEnd() || !*it)
        throw AutomationError(QLatin1String(kCannotCreate));
    auto impl = (*it)();
    // A factory that returns null is reported like an unknown class, so CreateObject never hands
    // out an empty Application.
    if (!impl)
        throw AutomationError(QLatin1String(kCannotCreate));
    return Application(std::move(impl));
}

void Replacement::ClearFormatting() { need(m_find)->clearReplacementFormatting(); }
void Replacement::Text(const QString& text) { need(m_find)->setReplacementText(text); }

void Find::ClearFormatting() { need(m_impl)->clearFormatting(); }
Replacement Find::Replacement() { return Word::Replacement(need(m_impl)); }
void Find::Text(const QString& text) { need(m_impl)->setText(text); }
void Find::Forward(bool value) { need(m_impl)->setForward(value); }
void Find::Wrap(int value) { need(m_impl)->setWrap(value); }
void Find::Format(bool value) { need(m_impl)->setFormat(value); }
void Find::MatchCase(bool value) { need(m_impl)->setMatchCase(value); }
void Find::MatchWholeWord(bool value) { need(m_impl)->setMatchWholeWord(value); }
void Find::MatchWildcards(bool value) { need(m_impl)->setMatchWildcards(value); }
void Find::MatchSoundsLike(bool value) { need(m_impl)->setMatchSoundsLike(value); }
void Find::MatchAllWordForms(bool value) { need(m_impl)->setMatchAllWordForms(value); }

// Only Replace is set. findText and replaceWith stay unset, so the backend searches with the text
// and replacement set earlier on this find object.
bool Find::Execute(Named args)
{
    ExecuteArgs a;
    a.replace = args.Replace;
    return need(m_impl)->execute(a);
}

// The eight Omitted parameters only hold the positions of the skipped arguments. Only FindText,
// ReplaceWith and Replace reach the backend.
bool Find::Execute(const QString& findText, Omitted, Omitted, Omitted, Omitted, Omitted, Omitted, Omitted, Omitted,
                   const QString& replaceWith, int replace)
{
    ExecuteArgs a;
    a.findText = findText;
    a.replaceWith = replaceWith;
    a.replace = replace;
    return need(m_impl)->execute(a);
}

Find Range::Find() { return Word::Find(need(m_impl)->find()); }
void Range::CopyAsPicture() { need(m_impl)->copyAsPicture(); }

bool TextFrame::HasText() { return need(m_shape)->hasText(); }
Range TextFrame::TextRange() { return Word::Range(need(m_shape)->textRange()); }

// Throws at once for an empty shape. Otherwise the frame wraps the same ShapeImpl, which answers
// the frame's members itself.
TextFrame Shape::TextFrame() { return Word::TextFrame(need(m_impl)); }

std::vector<Range> Document::StoryRanges()
{
    std::vector<Word::Range> out;
    for (auto& r : need(m_impl)->storyRanges())
        out.emplace_back(std::move(r));
    return out;
}

// A backend that does not override formFields gives none, so this list is empty rather than
// failing.
std::vector<FormField> Document::FormFields()
{
    std::vector<FormField> out;
    for (auto& f : need(m_impl)->formFields())
        out.emplace_back(f);
    return out;
}

QString FormField::Name()
{
    return need(m_impl)->name();
}
QString FormField::Caption()
{
    return need(m_impl)->caption();
}
int FormField::Type()
{
    return need(m_impl)->type();
}
CheckBox FormField::CheckBox()
{
    return Word::CheckBox(need(m_impl));
}
bool CheckBox::Value()
{
    return need(m_field)->checked();
}
void CheckBox::Value(bool value)
{
    need(m_field)->setChecked(value);
}

std::vector<Shape> Document::Shapes()
{
    std::vector<Shape> out;
    for (auto& s : need(m_impl)->shapes())
        out.emplace_back(std::move(s));
    return out;
}

Range Document::Range() { return Word::Range(need(m_impl)->range()); }
void Document::SaveAs(const QString& fileName, int fileFormat) { need(m_impl)->saveAs(fileName, fileFormat); }
// Plain Close passes no save choice and leaves it to the interface default. Close(Named) passes
// savechanges on, such as wdDoNotSaveChanges (0) to discard.
void Document::Close() { need(m_impl)->close(std::nullopt); }
void Document::Close(Named args) { need(m_impl)->close(args.savechanges); }

Document Documents::Open(const QString& fileName)
{
    return Document(need(m_app)->open(fileName, std::nullopt));
}

// The omitted second argument is ignored. Here readOnly is passed on, while the one-argument Open
// leaves it unset for the backend.
Document Documents::Open(const QString& fileName, Find::Omitted, bool readOnly)
{
    return Document(need(m_app)->open(fileName, readOnly));
}

Documents Application::Documents() { return Word::Documents(need(m_impl)); }
void Application::DisplayAlerts(bool value) { need(m_impl)->setDisplayAlerts(value); }
Document Application::ActiveDocument() { return Document(need(m_impl)->activeDocument()); }
void Application::quit() { need(m_impl)->quit(); }

} // namespace Word
