#pragma once

#include <QString>
#include <QStringList>

inline constexpr const char* kFillProcedure = "in Marlowick11/7/201310/24/2013.Form1.PushButton6_Click ";

// The template copy, in the temporary folder.
inline constexpr const char* kTemplateFileName = "template.dot";

// What the generation needs of the windows: the fields, the busy pointer, and where the
// finished notice and its picture go.
class NoticeWindows
{
public:
    virtual ~NoticeWindows() = default;
    virtual QString fieldTag(int field) const = 0; // the field's placeholder, field 0..8
    virtual QString fieldText(int field) const = 0;
    // How many placeholders are filled: the nine, and the three of the warning
    // (Discipline::placeholders()) where the windows give them.
    virtual int fieldCount() const { return 9; }
    // The notice's level and offences (Discipline's keys), whose check boxes are ticked.
    virtual QString warningLevel() const { return {}; }
    virtual QStringList offences() const { return {}; }
    virtual void setBusy(bool busy) = 0; // the busy pointer over the main window
    // Shows the picture in `file`. Throws StepError when it cannot be read.
    virtual void showPicture(const QString& file) = 0;
    // Shows an empty white page: no picture could be made.
    virtual void showBlankPicture() = 0;
    // The notice document is the preview's from here on: saved or deleted there.
    virtual void handOverNotice(const QString& path) = 0;
    virtual void showPreview() = 0; // modeless
    virtual void hideMainWindow() = 0;
    // Whether the notice's picture is made; without it the blank page is shown.
    virtual bool wantsPicture() const { return true; }
};

// "Start Creating Template": writes the template to the temporary folder, fills the nine
// placeholders (the fields' tags) with the fields' texts in a new office instance, saves
// the notice as "wbrenn" + eight digits + ".doc" in the temporary folder, has its picture
// made and hands both to the windows. Failures are reported, not thrown. An office that
// dies during the fill or the capture is replaced and the notice made once more, from
// the start, before anything is reported.
// `templateFile`, when given, is used instead of the user's or the built-in template.
void RunTemplateFill(NoticeWindows& windows, const QString& templateFile = QString());
