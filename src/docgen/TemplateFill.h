#pragma once

#include <QString>

inline constexpr const char* kFillProcedure = "in Marlowick11/7/201310/24/2013.Form1.PushButton6_Click ";

// The template copy, in the temporary folder.
inline constexpr const char* kTemplateFileName = "template.dot";

// What the generation needs of the windows.
class FillHost
{
public:
    virtual ~FillHost() = default;
    virtual QString fieldTag(int index) const = 0; // Text1(index).Tag, index 0..8
    virtual QString fieldText(int index) const = 0; // Text1(index) text
    virtual void setMousePointer(int value) = 0; // of the main window
    // Form1's method, which calls RunSaveDocAsJPG; returns whether the picture was written.
    virtual bool SaveDocAsJPG(const QString& inFile) = 0;
    // Makes the picture file the picture of Form2's Picture1. Throws StepError when unreadable.
    virtual void loadPreviewPicture(const QString& file) = 0;
    // Leaves Picture1 an empty white page (no picture could be made).
    virtual void clearPreviewPicture() = 0;
    virtual void setPreviewWordFile(const QString& path) = 0; // Form2.mWordFile
    virtual void showPreview() = 0; // Form2, modeless
    virtual void hideMain() = 0; // Form1
};

// "Start Creating Template": writes the template to the temporary folder, fills the nine
// placeholders (the fields' tags) with the fields' texts in a new office instance, saves
// the notice as "wbrenn" + eight digits + ".doc" in the temporary folder, has its picture
// made and hands both to the preview window. Failures are reported, not thrown.
void RunTemplateFill(FillHost& host);
