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
    virtual QString fieldTag(int index) const = 0; // field(index).Tag, index 0..8
    virtual QString fieldText(int index) const = 0; // field(index) text
    virtual void setMousePointer(int value) = 0; // of the main window
    // MainWindow's method, which calls RunPictureCapture; returns whether the picture was written.
    virtual bool CapturePicture(const QString& inFile) = 0;
    // Makes the picture file the picture of PreviewWindow's page. Throws StepError when unreadable.
    virtual void loadPreviewPicture(const QString& file) = 0;
    // Leaves page an empty white page (no picture could be made).
    virtual void clearPreviewPicture() = 0;
    virtual void setPreviewWordFile(const QString& path) = 0; // PreviewWindow.noticeFile
    virtual void showPreview() = 0; // PreviewWindow, modeless
    virtual void hideMain() = 0; // MainWindow
};

// "Start Creating Template": writes the template to the temporary folder, fills the nine
// placeholders (the fields' tags) with the fields' texts in a new office instance, saves
// the notice as "wbrenn" + eight digits + ".doc" in the temporary folder, has its picture
// made and hands both to the preview window. Failures are reported, not thrown.
void RunTemplateFill(FillHost& host);
