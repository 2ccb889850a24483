#pragma once

// The word processor as the generation code sees it: the automation members it uses,
// named as the automation interface names them. Handles are cheap values; a handle that
// holds no object throws "Object variable not set" from every member, so a step that
// depends on a failed step fails in turn.
//
// A backend (the office, or a fake in tests) implements the *Impl interfaces and
// registers a factory for the class name "Word.Application".

#include "core/StepError.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Word {

// Any failing call. The description is the office's own message where it gives one.
class AutomationError : public StepError
{
public:
    using StepError::StepError;
};

// A call that found the instance gone: its process ended or was stopped for not
// answering. Nothing more can be done with that instance or its documents.
class InstanceLost : public AutomationError
{
public:
    using AutomationError::AutomationError;
};

// The instance's process ended by itself under a call (it crashed, or something killed
// it), as opposed to being ended for not answering.
class InstanceDied : public InstanceLost
{
public:
    using InstanceLost::InstanceLost;
};

// Open turned the file away: it is no document the word processor works on. `reason` is
// one of the texts below, the description names the file.
class DocumentRefused : public AutomationError
{
public:
    DocumentRefused(const QString& description, QString reason)
        : AutomationError(description)
        , m_reason(std::move(reason))
    {
    }
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

inline constexpr const char* kObjectNotSet = "Object variable not set";
inline constexpr const char* kCannotCreate = "ActiveX component can't create object";
// Why Open turned a file away (DocumentRefused::reason).
inline constexpr const char* kPasswordProtected = "it is protected by a password";
inline constexpr const char* kNotADocument = "the word processor cannot read it as a document";

// Constants passed by the generation.
inline constexpr int wdFindContinue = 1;
inline constexpr int wdReplaceAll = 2;
inline constexpr int wdDoNotSaveChanges = 0;
inline constexpr int wdFieldFormCheckBox = 71;

// File formats of SaveAs.
inline constexpr int wdFormatDocument97 = 0;
inline constexpr int wdFormatRTF = 6;
inline constexpr int wdFormatXMLDocument = 12;
inline constexpr int wdFormatPDF = 17;
inline constexpr int wdFormatOpenDocumentText = 23;

// ---- Backend interfaces -------------------------------------------------------------

// Arguments of Find.Execute. Unset members are the omitted arguments: the search then
// uses the find object's own settings.
struct ExecuteArgs
{
    std::optional<QString> findText;
    std::optional<QString> replaceWith;
    std::optional<int> replace;
};

struct FindImpl
{
    virtual ~FindImpl() = default;
    virtual void clearFormatting() = 0;
    virtual void clearReplacementFormatting() = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setReplacementText(const QString& text) = 0;
    virtual void setForward(bool value) = 0;
    virtual void setWrap(int value) = 0;
    virtual void setFormat(bool value) = 0;
    virtual void setMatchCase(bool value) = 0;
    virtual void setMatchWholeWord(bool value) = 0;
    virtual void setMatchWildcards(bool value) = 0;
    virtual void setMatchSoundsLike(bool value) = 0;
    virtual void setMatchAllWordForms(bool value) = 0;
    // Returns whether anything was found (callers ignore it).
    virtual bool execute(const ExecuteArgs& args) = 0;
};

struct RangeImpl
{
    virtual ~RangeImpl() = default;
    virtual std::shared_ptr<FindImpl> find() = 0;
    virtual void copyAsPicture() = 0;
};

struct ShapeImpl
{
    virtual ~ShapeImpl() = default;
    virtual bool hasText() = 0;
    virtual std::shared_ptr<RangeImpl> textRange() = 0;
};

// A form field in any story of a document.
struct FormFieldImpl
{
    virtual ~FormFieldImpl() = default;
    virtual QString name() = 0;
    // The text beside it: up to a tab, the next field or the paragraph's end.
    virtual QString caption() = 0;
    virtual int type() = 0; // wdFieldFormCheckBox, or another Word field type
    virtual bool checked() = 0;
    virtual void setChecked(bool value) = 0;
};

struct DocumentImpl
{
    virtual ~DocumentImpl() = default;
    virtual std::vector<std::shared_ptr<RangeImpl>> storyRanges() = 0;
    // None for a backend that knows no form fields.
    virtual std::vector<std::shared_ptr<FormFieldImpl>> formFields() { return {}; }
    virtual std::vector<std::shared_ptr<ShapeImpl>> shapes() = 0;
    virtual std::shared_ptr<RangeImpl> range() = 0;
    // `fileFormat`: one of the wdFormat constants.
    virtual void saveAs(const QString& fileName, int fileFormat) = 0;
    // saveChanges unset: the default of the interface (no prompt; changes are not kept
    // when DisplayAlerts is false). 0: discard changes.
    virtual void close(std::optional<int> saveChanges) = 0;
};

struct ApplicationImpl
{
    virtual ~ApplicationImpl() = default;
    virtual std::shared_ptr<DocumentImpl> open(const QString& fileName, std::optional<bool> readOnly) = 0;
    virtual void setDisplayAlerts(bool value) = 0;
    virtual std::shared_ptr<DocumentImpl> activeDocument() = 0;
    virtual void quit() = 0;
};

using Factory = std::function<std::shared_ptr<ApplicationImpl>()>;

// Registers the backend that CreateObject uses for `className` (nullptr removes it).
void RegisterClass(const QString& className, Factory factory);
// The factory registered for `className`, or an empty one.
Factory RegisteredClass(const QString& className);

// ---- Handles --------------------------------------------------------------------------

class Find;
class Range;
class Document;

class Replacement
{
public:
    Replacement() = default;
    explicit Replacement(std::shared_ptr<FindImpl> find) : m_find(std::move(find)) {}
    void ClearFormatting();
    void Text(const QString& text);

private:
    std::shared_ptr<FindImpl> m_find;
};

class Find
{
public:
    Find() = default;
    explicit Find(std::shared_ptr<FindImpl> impl) : m_impl(std::move(impl)) {}

    void ClearFormatting();
    Word::Replacement Replacement();
    void Text(const QString& text);
    void Forward(bool value);
    void Wrap(int value);
    void Format(bool value);
    void MatchCase(bool value);
    void MatchWholeWord(bool value);
    void MatchWildcards(bool value);
    void MatchSoundsLike(bool value);
    void MatchAllWordForms(bool value);

    // Named form: Execute(Replace:=replace).
    struct Named
    {
        int Replace;
    };
    bool Execute(Named args);

    // Positional form with eleven arguments: FindText, eight omitted, ReplaceWith, Replace.
    struct Omitted
    {
    };
    bool Execute(const QString& findText, Omitted, Omitted, Omitted, Omitted, Omitted, Omitted, Omitted, Omitted,
                 const QString& replaceWith, int replace);

private:
    std::shared_ptr<FindImpl> m_impl;
};

inline constexpr Find::Omitted Missing {};

class Range
{
public:
    Range() = default;
    explicit Range(std::shared_ptr<RangeImpl> impl) : m_impl(std::move(impl)) {}
    Word::Find Find();
    void CopyAsPicture();

    bool isNothing() const { return !m_impl; }

private:
    std::shared_ptr<RangeImpl> m_impl;
};

class TextFrame
{
public:
    TextFrame() = default;
    explicit TextFrame(std::shared_ptr<ShapeImpl> shape) : m_shape(std::move(shape)) {}
    bool HasText();
    Range TextRange();

private:
    std::shared_ptr<ShapeImpl> m_shape;
};

class Shape
{
public:
    Shape() = default;
    explicit Shape(std::shared_ptr<ShapeImpl> impl) : m_impl(std::move(impl)) {}
    Word::TextFrame TextFrame();

    bool isNothing() const { return !m_impl; }

private:
    std::shared_ptr<ShapeImpl> m_impl;
};

class CheckBox
{
public:
    CheckBox() = default;
    explicit CheckBox(std::shared_ptr<FormFieldImpl> field)
        : m_field(std::move(field))
    {
    }
    bool Value();
    void Value(bool value);

private:
    std::shared_ptr<FormFieldImpl> m_field;
};

class FormField
{
public:
    FormField() = default;
    explicit FormField(std::shared_ptr<FormFieldImpl> impl)
        : m_impl(std::move(impl))
    {
    }
    QString Name();
    QString Caption(); // not Word's: the text beside the field
    int Type();
    Word::CheckBox CheckBox();

private:
    std::shared_ptr<FormFieldImpl> m_impl;
};

class Document
{
public:
    Document() = default;
    explicit Document(std::shared_ptr<DocumentImpl> impl) : m_impl(std::move(impl)) {}

    std::vector<Word::Range> StoryRanges();
    std::vector<Word::Shape> Shapes();
    std::vector<Word::FormField> FormFields();
    Word::Range Range();
    void SaveAs(const QString& fileName, int fileFormat = wdFormatDocument97);
    void Close();
    // ActiveDocument.Close(savechanges:=value)
    struct Named
    {
        int savechanges;
    };
    void Close(Named args);

    bool isNothing() const { return !m_impl; }

private:
    std::shared_ptr<DocumentImpl> m_impl;
};

class Application;

class Documents
{
public:
    Documents() = default;
    explicit Documents(std::shared_ptr<ApplicationImpl> app) : m_app(std::move(app)) {}
    // Open(FileName) and Open(FileName, <omitted>, ReadOnly)
    Document Open(const QString& fileName);
    Document Open(const QString& fileName, Find::Omitted, bool readOnly);

private:
    std::shared_ptr<ApplicationImpl> m_app;
};

class Application
{
public:
    Application() = default;
    explicit Application(std::shared_ptr<ApplicationImpl> impl) : m_impl(std::move(impl)) {}

    Word::Documents Documents();
    void DisplayAlerts(bool value);
    Document ActiveDocument();
    void quit();

    bool isNothing() const { return !m_impl; }
    // Releases the reference ("Set app = Nothing"); the backend ends an instance that was
    // released without quit.
    void release() { m_impl.reset(); }

private:
    std::shared_ptr<ApplicationImpl> m_impl;
};

// CreateObject(className): a new instance of the registered backend. An unknown class
// name, or a backend that cannot start, throws AutomationError.
Application CreateObject(const QString& className);

} // namespace Word
