#pragma once

#include "app/MainWindow.h"
#include "TestSupport.h"

#include <QStringList>
#include <QTemporaryDir>

class PreviewWindow;

// The program's windows for one test: settings of its own, a temporary folder ("temp"),
// recorded message boxes, the main window and the preview it opens. Closing the preview
// counts in `ended` instead of ending the test program.
class NoticeSession
{
    // Undoes the session's settings after the windows are gone.
    struct Seams
    {
        explicit Seams(const QString& tempFolder, int& ended);
        ~Seams();
        QByteArray oldTemp;
        bool hadTemp;
    };
    QTemporaryDir m_temp;
    QString m_tempFolder;

public:
    // `tempFolder`: an existing folder to use as the temporary folder.
    explicit NoticeSession(const QString& tempFolder = QString());
    NoticeSession(const NoticeSession&) = delete;
    NoticeSession& operator=(const NoticeSession&) = delete;

    int ended = 0; // closes of the preview, each of which ends the program
    TemporaryConfigHome home;
    MessageRecorder boxes;

private:
    Seams m_seams;

public:
    MainWindow form;

    // Starts the main window (the office check included) and shows it.
    MainWindow& start(bool show = true);
    void fillSample();
    // "Start Creating Template": the preview when it shows, else nullptr.
    PreviewWindow* click();
    PreviewWindow* preview() { return form.previewWindow(); }
    bool previewShown() const;
    // "< Back" in the preview.
    void back();
    // "Save Results To Word File", the dialog answered with `path`; returns `path`.
    QString save(const QString& path);

    QString tempFolder() const { return m_tempFolder; }
    QStringList tempFiles() const;
};
