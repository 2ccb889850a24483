/*
 * Carries out the session's steps as button clicks on the real MainWindow and PreviewWindow. Seams
 * points the "temp" variable at the session's folder and replaces the program ender with a
 * counter; its destructor restores both and clears any queued dialog answers.
 */
#include "NoticeSession.h"

#include "preview/PreviewWindow.h"
#include "widgets/PushButton.h"

#include <QDir>

// hadTemp records whether "temp" existed, so the destructor can remove the variable instead of
// leaving it set to an empty value.
NoticeSession::Seams::Seams(const QString& tempFolder, int& ended)
    : oldTemp(qgetenv("temp"))
    , hadTemp(qEnvironmentVariableIsSet("temp"))
{
    qputenv("temp", QFile::encodeName(tempFolder));
    PreviewWindow::setProgramEnder([&ended] { ++ended; });
}

NoticeSession::Seams::~Seams()
{
    PreviewWindow::setProgramEnder(nullptr);
    CommonDialog::clearNextFileNames();
    if (hadTemp)
        qputenv("temp", oldTemp);
    else
        qunsetenv("temp");
}

// m_temp is declared before m_tempFolder, and `ended` before m_seams, so both are ready when they
// are used here.
NoticeSession::NoticeSession(const QString& tempFolder)
    : m_tempFolder(tempFolder.isEmpty() ? m_temp.path() : tempFolder)
    , m_seams(m_tempFolder, ended)
{
}

MainWindow& NoticeSession::start(bool show)
{
    form.start();
    if (show)
        form.show();
    return form;
}

void NoticeSession::fillSample()
{
    form.sampleButton()->click();
}

PreviewWindow* NoticeSession::click()
{
    form.startButton()->click();
    return previewShown() ? form.previewWindow() : nullptr;
}

bool NoticeSession::previewShown() const
{
    return form.hasPreviewWindow() && const_cast<MainWindow&>(form).previewWindow()->isVisible();
}

void NoticeSession::back()
{
    form.previewWindow()->backButton()->click();
}

QString NoticeSession::save(const QString& path)
{
    // `path` is queued as the next file dialog's answer before the click opens the dialog.
    CommonDialog::setNextFileName(path);
    form.previewWindow()->saveButton()->click();
    return path;
}

QStringList NoticeSession::tempFiles() const
{
    return QDir(m_tempFolder).entryList(QDir::Files | QDir::Hidden);
}
