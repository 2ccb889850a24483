#pragma once

#include "preview/CommonDialog.h"
#include "preview/Viewer.h"

#include <QCursor>
#include <QWidget>

#include <functional>
#include <optional>

class PictureBox;
class PushButton;
class QGroupBox;
class QScrollBar;

// The preview window: the notice picture in a viewport with zoom, scroll bars and
// drag, saving the notice, going back to the main window, and closing.
class Form2 : public QWidget
{
    Q_OBJECT
public:
    // Builds the window and runs its load step. `form1` is the main window that
    // "< Back" shows again.
    explicit Form2(QWidget* form1, QWidget* parent = nullptr);
    ~Form2() override;

    // The generated notice document, saved by "Save Results To Word File" and deleted
    // by "< Back" and by closing.
    QString mWordFile;

    // Writes the notice at the chosen path (step 124). By default a byte copy; the program
    // gives it the conversion to the format the path's extension names.
    std::function<void(const QString& notice, const QString& target)> saveNotice = CopyNotice;
    static void CopyNotice(const QString& notice, const QString& target);

    // Gives `Picture1` the picture in `file`; the next showing prepares the viewer for
    // it. Throws StepError when the file cannot be read: the viewer then shows an
    // empty white page.
    void LoadPicture1(const QString& file);

    void SetHScrollbarByPercent(QScrollBar* HScrollbar, qint16 percent);
    void SetVScrollbarByPercent(QScrollBar* VScrollbar, qint16 percent);

    // Controls.
    PictureBox* Picture1() const { return m_picture1; }
    PictureBox* Picture2() const { return m_picture2; }
    PictureBox* Zoom_Ori() const { return m_zoomOri; }
    QScrollBar* HScroll1() const { return m_hScroll1; }
    QScrollBar* VScroll1() const { return m_vScroll1; }
    QGroupBox* Frame1() const { return m_frame1; }
    PushButton* PushButton1() const { return m_pushButton1; }
    PushButton* PushButton2() const { return m_pushButton2; }
    PushButton* PushButton6() const { return m_pushButton6; }
    PushButton* PushButton8() const { return m_pushButton8; }
    CommonDialog& CommonDialog1() { return m_commonDialog1; }

    // Viewer state.
    const Viewer& viewer() const { return m_viewer; }
    bool isPrepared() const { return !mFirstActivate; }
    int mousePointer() const;

    // Deletes the notice document, if there is one, and the office's lock file beside it.
    // Whatever ends the program ends here too, so no notice outlives it.
    void DiscardNotice();

    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton6_Click();
    void PushButton8_Click();

    // Test seam: what ends the program when the window is closed (nullptr restores
    // QCoreApplication::quit).
    static void setProgramEnder(std::function<void()> ender);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void Form_Activate();
    void Form_QueryUnload();
    void Form_Unload();
    void ZoomStep(int direction);
    void SetZoom(float factor);
    bool ApplyZoom();
    void SetupScrollbars();
    void HScroll1_Change();
    void VScroll1_Change();
    void Picture1_MouseDown(float x, float y);
    void Picture1_MouseMove(Qt::MouseButtons buttons, float x, float y);
    void Picture1_MouseUp();
    void PushButton_MouseMove();
    void Form_MouseMove();

    QWidget* m_form1;
    PictureBox* m_zoomOri = nullptr;
    QGroupBox* m_frame1 = nullptr;
    PushButton* m_pushButton1 = nullptr;
    PushButton* m_pushButton2 = nullptr;
    PictureBox* m_picture2 = nullptr;
    PictureBox* m_picture1 = nullptr;
    QScrollBar* m_vScroll1 = nullptr;
    QScrollBar* m_hScroll1 = nullptr;
    CommonDialog m_commonDialog1;
    PushButton* m_pushButton6 = nullptr;
    PushButton* m_pushButton8 = nullptr;

    bool mFirstActivate = true;
    Viewer m_viewer;
    std::optional<QCursor> m_handCursor;
};
