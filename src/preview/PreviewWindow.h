#pragma once

#include "core/Failure.h"
#include "preview/PrintDialog.h"
#include "preview/Viewer.h"
#include "widgets/CommonDialog.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class PictureBox;
class PushButton;
class QGroupBox;
class QScrollBar;
class QWheelEvent;

// The preview window: the notice picture in a viewport with zoom, scroll bars and
// drag, saving the notice, going back to the main window, and closing.
class PreviewWindow : public QWidget
{
    Q_OBJECT
public:
    // Builds the window and runs its load step. `mainWindow` is the main window that
    // "< Back" shows again.
    explicit PreviewWindow(QWidget* mainWindow, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The generated notice document, saved by "Save Results To Word File" and deleted
    // by "< Back" and by closing.
    QString noticeFile;

    // Writes the notice at the chosen path (step 124). By default a byte copy; the program
    // gives it the conversion to the format the path's extension names.
    std::function<void(const QString& notice, const QString& target)> noticeWriter = copyNotice;
    static void copyNotice(const QString& notice, const QString& target);

    // Prints the notice on the queue chosen in the print dialog; the program gives it the
    // conversion to PDF and the printing system. Returns what failed, or nothing. Without
    // it Ctrl+P does nothing.
    std::function<std::optional<Failure>(
        const QString& notice, const QString& queue, const PrintQueue::Options& options)>
        noticePrinter;

    // Gives `page` the picture in `file`; the next showing prepares the viewer for
    // it. Throws StepError when the file cannot be read: the viewer then shows an
    // empty white page.
    void loadPicture(const QString& file);

    void SetHScrollbarByPercent(QScrollBar* HScrollbar, qint16 percent);
    void SetVScrollbarByPercent(QScrollBar* VScrollbar, qint16 percent);

    // Controls.
    PictureBox* page() const { return m_page; }
    PictureBox* viewport() const { return m_viewport; }
    // The unzoomed picture; every zoom is painted from it.
    const QImage& originalPicture() const { return m_originalPicture; }
    QScrollBar* horizontalBar() const { return m_horizontalBar; }
    QScrollBar* verticalBar() const { return m_verticalBar; }
    QGroupBox* zoomFrame() const { return m_zoomFrame; }
    PushButton* zoomInButton() const { return m_zoomInButton; }
    PushButton* zoomOutButton() const { return m_zoomOutButton; }
    PushButton* saveButton() const { return m_saveButton; }
    PushButton* backButton() const { return m_backButton; }
    CommonDialog& saveDialog() { return m_saveDialog; }

    // Viewer state.
    const Viewer& viewer() const { return m_viewer; }
    bool isPrepared() const { return !m_firstActivate; }
    int mousePointer() const;

    // Deletes the notice document, if there is one, and the office's lock file beside it.
    // Whatever ends the program ends here too, so no notice outlives it.
    void discardNotice();

    void zoomIn();
    void zoomOut();
    void saveNotice();
    // Ctrl+P: the print dialog, then the notice to the printer chosen; a message when no
    // printer is set up or printing fails.
    void printNotice();
    void goBack();

    // Test seam: what ends the program when the window is closed (nullptr restores
    // QCoreApplication::quit).
    static void setProgramEnder(std::function<void()> ender);

    // Told the path of each notice saved, after its "Done." (nullptr: no one is told).
    static void setSavedListener(std::function<void(const QString& target)> listener);
    // Told the path a notice is about to be placed at, before it is (nullptr: no one is told).
    static void setPlacingListener(std::function<void(const QString& target)> listener);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void load();
    void firstActivation();
    void queryUnload();
    void unload();
    void ZoomStep(int direction);
    void SetZoom(float factor);
    bool ApplyZoom();
    void SetupScrollbars();
    void horizontalBarChanged();
    void verticalBarChanged();
    void pagePressed(float x, float y);
    void pageDragged(Qt::MouseButtons buttons, float x, float y);
    void pageReleased();
    void wheelOverPicture(QWheelEvent* event);
    void buttonMouseMove();
    void surfaceMouseMove();

    QWidget* m_mainWindow;
    QImage m_originalPicture;
    QGroupBox* m_zoomFrame = nullptr;
    PushButton* m_zoomInButton = nullptr;
    PushButton* m_zoomOutButton = nullptr;
    PictureBox* m_viewport = nullptr;
    PictureBox* m_page = nullptr;
    QScrollBar* m_verticalBar = nullptr;
    QScrollBar* m_horizontalBar = nullptr;
    CommonDialog m_saveDialog;
    PrintDialog m_printDialog;
    PushButton* m_saveButton = nullptr;
    PushButton* m_backButton = nullptr;

    bool m_firstActivate = true;
    Viewer m_viewer;
    std::optional<QCursor> m_handCursor;
};
