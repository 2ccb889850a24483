/*
 * A preview window that shows a picture of the notice in a scrollable, zoomable viewport. It also
 * saves the notice's document to a chosen file, or goes back to the first window. LoadPicture1
 * sets mFirstActivate, and the next show or activation (Form_Activate) then prepares m_viewer from
 * the unzoomed copy in Zoom_Ori. The zoom buttons, the scroll bars and dragging the picture all
 * move or resize Picture1 inside Picture2 through m_viewer's arithmetic. Closing or destroying the
 * window deletes the notice document (mWordFile). Closing then runs the program ender if one was
 * set, and quits the application otherwise.
 */
#include "preview/Form2.h"
#include "core/ProgramFolder.h"

#include "core/FileOps.h"

#include "widgets/CursorFile.h"
#include "widgets/DesignFont.h"
#include "widgets/WindowProcedures.h"
#include "widgets/MessageBox.h"
#include "widgets/MousePointer.h"
#include "preview/PictureBox.h"
#include "widgets/PushButton.h"
#include "core/ReportingProcedure.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>

namespace {

// Layouts are designed in twips; 15 twips are one pixel at 96 dpi.
QRect twips(int left, int top, int width, int height)
{
    // Integer division truncates: twips(0, 0, 2340, 3435) gives 156 by 229 pixels at the origin.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// The size Picture1 returns to when a picture cannot be loaded.
const QRect kPicture1Design = twips(0, 0, 2340, 3435);

QFont formFont()
{
    return DesignFont(9);
}

// One ender is shared by every Form2 and set through setProgramEnder. While it is empty,
// Form_Unload quits the Qt application instead.
std::function<void()>& programEnder()
{
    static std::function<void()> ender;
    return ender;
}

// A file found by listing its folder: a plain file, not a folder.
bool FileListed(const QString& path)
{
    // An empty path is rejected without touching the file system, and a folder counts as not
    // listed.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Throws instead of warning, so the reporting step that calls it reports the failure to the user.
void DeleteFile(const QString& path)
{
    QFile file(path);
    if (!file.remove())
        throw StepError(QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString()));
}

} // namespace

Form2::Form2(QWidget* form1, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_form1(form1)
    , m_commonDialog1(this)
{
    setWindowTitle(QStringLiteral("Preview"));
    // 9840 / 15 = 656 and 9390 / 15 = 626 pixels; the window cannot be resized.
    setFixedSize(9840 / 15, 9390 / 15);
    setFont(formFont());
    QPixmap transparent(32, 32);
    transparent.fill(Qt::transparent);
    // A fully transparent icon, so the title bar shows no picture.
    setWindowIcon(QIcon(transparent));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    setMouseTracking(true);
    buildControls();
    // The controls must exist before Form_Load, which sets mFirstActivate so that the first show
    // prepares the viewer.
    Form_Load();
}

Form2::~Form2()
{
    // Destroying the window discards the notice just as closing it does.
    DiscardNotice();
}

void Form2::CopyNotice(const QString& notice, const QString& target)
{
    FileOps::CopyReplacing(notice, target);
}

void Form2::DiscardNotice()
{
    // Nothing to do when no notice document was made or it is already gone.
    if (!FileListed(mWordFile))
        return;
    QFile file(mWordFile);
    // The program ends either way; a document another program holds stays behind.
    if (!file.remove())
        qWarning("Cannot delete %s: %s", qPrintable(mWordFile), qPrintable(file.errorString()));
    // The office lock file is removed even when deleting the document failed.
    FileOps::RemoveOfficeLock(mWordFile);
}

void Form2::setProgramEnder(std::function<void()> ender)
{
    programEnder() = std::move(ender);
}

void Form2::buildControls()
{
    m_zoomOri = new PictureBox(this);
    m_zoomOri->setObjectName(QStringLiteral("Zoom_Ori"));
    // 10320 / 15 = 688 pixels, past the window's 656-pixel width, so this control keeps the
    // unzoomed picture out of sight; Form_Activate also hides it.
    m_zoomOri->setGeometry(twips(10320, 480, 735, 375));
    m_zoomOri->setFocusPolicy(Qt::NoFocus);

    m_frame1 = new QGroupBox(QStringLiteral("Zoom:"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(twips(120, 7860, 9600, 855));
    m_frame1->setMouseTracking(true);
    // The filter lets moves over the frame's bare surface reset the pointer (see eventFilter).
    m_frame1->installEventFilter(this);

    m_pushButton1 = new PushButton(QStringLiteral("Zoom In"), m_frame1);
    m_pushButton1->setObjectName(QStringLiteral("PushButton1"));
    m_pushButton1->setGeometry(twips(240, 300, 4440, 405));

    m_pushButton2 = new PushButton(QStringLiteral("Zoom Out"), m_frame1);
    m_pushButton2->setObjectName(QStringLiteral("PushButton2"));
    m_pushButton2->setGeometry(twips(4800, 300, 4560, 405));

    m_picture2 = new PictureBox(this);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_picture2->setGeometry(twips(120, 120, 9330, 7425));
    m_picture2->setFocusPolicy(Qt::StrongFocus);
    m_picture2->setAccessibleName(QStringLiteral("Preview"));

    // Child widgets are clipped to their parent: the viewport shows only its part of
    // the page picture.
    m_picture1 = new PictureBox(m_picture2);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(kPicture1Design);
    m_picture1->setFocusPolicy(Qt::StrongFocus);
    m_picture1->setBackColor(palette().color(QPalette::Active, QPalette::Base));
    m_picture1->setForeColor(palette().color(QPalette::Active, QPalette::Text));
    m_picture1->setAccessibleName(QStringLiteral("Notice"));

    m_vScroll1 = new QScrollBar(Qt::Vertical, this);
    m_vScroll1->setObjectName(QStringLiteral("VScroll1"));
    m_vScroll1->setGeometry(twips(9450, 120, 255, 7425));
    m_vScroll1->setAccessibleName(QStringLiteral("Vertical scroll bar"));

    m_hScroll1 = new QScrollBar(Qt::Horizontal, this);
    m_hScroll1->setObjectName(QStringLiteral("HScroll1"));
    m_hScroll1->setGeometry(twips(120, 7545, 9330, 255));
    m_hScroll1->setAccessibleName(QStringLiteral("Horizontal scroll bar"));

    for (QScrollBar* bar : { m_vScroll1, m_hScroll1 }) {
        // These starting ranges last only until SetupScrollbars sets each enabled bar's maximum
        // from the picture's size.
        bar->setRange(0, 32767);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setValue(0);
        bar->setFocusPolicy(Qt::StrongFocus);
    }

    m_pushButton6 = new PushButton(QStringLiteral("Save Results To Word File"), this);
    m_pushButton6->setObjectName(QStringLiteral("PushButton6"));
    m_pushButton6->setGeometry(twips(4920, 8850, 4800, 405));

    m_pushButton8 = new PushButton(QStringLiteral("< Back"), this);
    m_pushButton8->setObjectName(QStringLiteral("PushButton8"));
    m_pushButton8->setGeometry(twips(120, 8850, 4680, 405));

    QWidget::setTabOrder(m_hScroll1, m_vScroll1);
    QWidget::setTabOrder(m_vScroll1, m_picture2);
    QWidget::setTabOrder(m_picture2, m_picture1);
    QWidget::setTabOrder(m_picture1, m_pushButton1);
    QWidget::setTabOrder(m_pushButton1, m_pushButton2);
    QWidget::setTabOrder(m_pushButton2, m_pushButton6);
    QWidget::setTabOrder(m_pushButton6, m_pushButton8);

    connect(m_pushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(m_pushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    connect(m_pushButton6, &QPushButton::clicked, this, &Form2::PushButton6_Click);
    connect(m_pushButton8, &QPushButton::clicked, this, &Form2::PushButton8_Click);
    for (PushButton* b : { m_pushButton1, m_pushButton2, m_pushButton6, m_pushButton8 }) {
        connect(b, &PushButton::mouseMoved, this, &Form2::PushButton_MouseMove);
        // Leaving a button resets the pointer by the same path as a move over the form.
        connect(b, &PushButton::mouseLeft, this, &Form2::Form_MouseMove);
    }
    connect(m_hScroll1, &QScrollBar::valueChanged, this, &Form2::HScroll1_Change);
    connect(m_vScroll1, &QScrollBar::valueChanged, this, &Form2::VScroll1_Change);
    // The button is dropped: any mouse button starts a drag.
    connect(m_picture1, &PictureBox::mousePressed, this,
        [this](Qt::MouseButton, float x, float y) { Picture1_MouseDown(x, y); });
    connect(m_picture1, &PictureBox::mouseMoved, this, &Form2::Picture1_MouseMove);
    connect(m_picture1, &PictureBox::mouseReleased, this, [this] { Picture1_MouseUp(); });
}

void Form2::Form_Load()
{
    mFirstActivate = true;
    Desktop::ApplyButtonFaceColors(this);
    Desktop::CenterForm(this);
    const QString cursorFile = ProgramFolder() + QStringLiteral("/HAND-M.CUR");
    // Without the cursor file m_handCursor keeps its default value, and MousePointer::Set receives
    // it as it is.
    if (FileOps::Exists(cursorFile))
        m_handCursor = LoadCursorFile(cursorFile);
}

void Form2::LoadPicture1(const QString& file)
{
    QImage picture;
    QString failure;
    // The failure is decided before anything changes on screen, and a missing file is told apart
    // from one that cannot be decoded.
    if (!QFileInfo(file).isFile())
        failure = QStringLiteral("File not found: %1").arg(file);
    else if (!picture.load(file))
        failure = QStringLiteral("Invalid picture: %1").arg(file);

    // Every new picture gets a freshly prepared viewer, also when the window is shown
    // again after "< Back".
    mFirstActivate = true;
    if (failure.isEmpty()) {
        m_picture1->setPicture(picture);
    } else {
        // After a failure the viewer shows an empty page at the design size, so a later activation
        // prepares against no picture.
        m_picture1->clearPicture();
        m_picture1->resize(kPicture1Design.size());
    }
    // A hidden window waits for showEvent to prepare the new picture. The error is thrown only
    // after the display has been updated.
    if (isVisible())
        Form_Activate();
    if (!failure.isEmpty())
        throw StepError(failure);
}

void Form2::Form_Activate()
{
    // Activations after the first one for a picture leave the zoom and the scroll positions as
    // they are.
    if (!mFirstActivate)
        return;
    m_picture1->setAutoSize(true);
    m_picture1->setBackColor(Qt::white);
    m_zoomOri->hide();
    m_zoomOri->resize(m_picture1->size());
    // Zoom_Ori keeps the unzoomed picture; every zoom is painted from it. Without a
    // picture it keeps none and the zooms paint an empty white page.
    m_zoomOri->setPicture(m_picture1->picture());
    m_viewer.prepare(m_zoomOri->innerSize().width(), m_zoomOri->innerSize().height());
    ApplyZoom();
    // ApplyZoom resizes Picture1 first, because SetupScrollbars reads Picture1's new size.
    SetupScrollbars();
    mFirstActivate = false;
}

void Form2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Form_Activate();
}

void Form2::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange fires both when the window gains activation and when it loses it; only
    // gaining it counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void Form2::PushButton1_Click()
{
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form2.PushButton1_Click "));
    // Direction 0 zooms in; PushButton2 passes 1 to zoom out.
    proc.step(100, [&] { ZoomStep(0); });
}

void Form2::PushButton2_Click()
{
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form2.PushButton2_Click "));
    proc.step(100, [&] { ZoomStep(1); });
}

void Form2::ZoomStep(int direction)
{
    SetZoom(m_viewer.zoomCandidate(direction));
}

void Form2::SetZoom(float factor)
{
    // A zoom that m_viewer refuses changes nothing on screen.
    if (!m_viewer.setZoom(factor))
        return;
    // The ranges follow the new size so that the scroll bars reach the whole picture.
    if (ApplyZoom())
        SetupScrollbars();
}

bool Form2::ApplyZoom()
{
    if (!m_viewer.applyZoom())
        return false; // the display keeps the last accepted zoom
    const QSize cur(m_viewer.curWidth(), m_viewer.curHeight());
    const QSize orig(m_viewer.origWidth(), m_viewer.origHeight());
    m_picture1->clearPicture();
    m_picture1->resize(cur);
    // The zoomed image is painted by scaling the whole of Zoom_Ori's picture, at its original
    // size, into the new current size.
    m_picture1->paintPicture(m_zoomOri->picture(), QRect(QPoint(0, 0), cur), QRect(QPoint(0, 0), orig));
    MousePointer::Set(this, MousePointer::Default, m_handCursor);
    m_hScroll1->setValue(0);
    m_vScroll1->setValue(0);
    const QSize inner = m_picture2->innerSize();
    // Each bar is enabled only when the zoomed picture is larger than the viewport's inner area in
    // that direction.
    m_hScroll1->setEnabled(double(inner.width()) < double(m_viewer.curWidth()));
    m_vScroll1->setEnabled(double(inner.height()) < double(m_viewer.curHeight()));
    return true;
}

void Form2::SetupScrollbars()
{
    // Puts the picture back at the origin so that the bars' value 0 matches what is shown.
    m_picture1->move(0, 0);

    const Viewer::Scroll h = Viewer::scrollFor(m_picture1->width(), m_picture2->width());
    // This overrides the enabled state set by ApplyZoom, and it measures against Picture2's full
    // width rather than its inner width.
    m_hScroll1->setEnabled(h.enabled);
    if (h.enabled)
        m_hScroll1->setMaximum(h.max);
    // Each setSteps call keeps the other axis's step, so the horizontal step is stored before the
    // vertical one is computed.
    m_viewer.setSteps(h.step, m_viewer.vStep());
    if (h.enabled)
        m_hScroll1->setValue(0);

    const Viewer::Scroll v = Viewer::scrollFor(m_picture1->height(), m_picture2->height());
    m_vScroll1->setEnabled(v.enabled);
    if (v.enabled)
        m_vScroll1->setMaximum(v.max);
    m_viewer.setSteps(m_viewer.hStep(), v.step);
    if (v.enabled)
        m_vScroll1->setValue(0);
}

void Form2::HScroll1_Change()
{
    // m_viewer's horizontal step converts the bar's value into Picture1's pixel position; the
    // vertical bar does the same below.
    m_picture1->move(Viewer::offsetFor(m_viewer.hStep(), m_hScroll1->value()), m_picture1->y());
}

void Form2::VScroll1_Change()
{
    m_picture1->move(m_picture1->x(), Viewer::offsetFor(m_viewer.vStep(), m_vScroll1->value()));
}

void Form2::Picture1_MouseDown(float x, float y)
{
    m_viewer.press(x, y);
}

void Form2::Picture1_MouseMove(Qt::MouseButtons buttons, float x, float y)
{
    // Moves with no button held are ignored, so only a drag moves the picture.
    if (buttons == Qt::NoButton)
        return;
    const QSize inner = m_picture2->innerSize();
    const float left = m_viewer.dragLeft(float(m_picture1->x()), x, inner.width(), m_picture1->width());
    const float top = m_viewer.dragTop(float(m_picture1->y()), y, inner.height(), m_picture1->height());
    // The computed position is rounded to whole pixels before the move.
    m_picture1->move(int(Viewer::nearest(left)), int(Viewer::nearest(top)));
}

void Form2::Picture1_MouseUp()
{
    // Settles the picture on the scroll position nearest to where it was dropped.
    const auto hp = Viewer::releasePercent(m_picture1->x(), m_picture1->width(), m_picture2->width());
    const auto vp = Viewer::releasePercent(m_picture1->y(), m_picture1->height(), m_picture2->height());
    // When no percentage comes back for an axis, that bar is left as it is.
    if (hp)
        SetHScrollbarByPercent(m_hScroll1, *hp);
    if (vp)
        SetVScrollbarByPercent(m_vScroll1, *vp);
}

void Form2::SetHScrollbarByPercent(QScrollBar* HScrollbar, qint16 percent)
{
    // When valueForPercent gives no value, the bar keeps its current position.
    if (const auto value = Viewer::valueForPercent(percent, HScrollbar->maximum()))
        HScrollbar->setValue(*value);
}

void Form2::SetVScrollbarByPercent(QScrollBar* VScrollbar, qint16 percent)
{
    if (const auto value = Viewer::valueForPercent(percent, VScrollbar->maximum()))
        VScrollbar->setValue(*value);
}

int Form2::mousePointer() const
{
    return MousePointer::Get(this);
}

void Form2::PushButton_MouseMove()
{
    // A busy pointer is never replaced by the hand cursor.
    if (mousePointer() != MousePointer::Busy)
        MousePointer::Set(this, MousePointer::Custom, m_handCursor);
}

void Form2::Form_MouseMove()
{
    if (mousePointer() != MousePointer::Busy)
        MousePointer::Set(this, MousePointer::Default, m_handCursor);
}

void Form2::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves over the window's own surface; a control's moves that it passes on
    // arrive here too and are left alone.
    if (!childAt(event->position().toPoint()))
        Form_MouseMove();
    QWidget::mouseMoveEvent(event);
}

bool Form2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_frame1 && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // As on the form: only moves over the frame's bare surface, not over its buttons, reset
        // the pointer.
        if (!m_frame1->childAt(move->position().toPoint()))
            Form_MouseMove(); // Frame1_MouseMove
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::PushButton6_Click()
{
    ReportingProcedure proc(QStringLiteral("in Fennrow10/24/2013.Form2.PushButton6_Click "));
    QString chosen;
    int answer = 0;
    proc.step(100, [&] { m_commonDialog1.FileName = QString(); });
    proc.step(102, [&] { m_commonDialog1.DialogTitle = QStringLiteral("Save File"); });
    proc.step(104, [&] {
        m_commonDialog1.Filter = QStringLiteral(
            "Word Files (*.doc)|*.doc|Word Document (*.docx)|*.docx|OpenDocument Text (*.odt)|*.odt|"
            "PDF (*.pdf)|*.pdf|Rich Text Format (*.rtf)|*.rtf|All Files (*)|*");
    });
    proc.step(106, [&] { m_commonDialog1.ShowSave(); });
    proc.step(108, [&] { chosen = m_commonDialog1.FileName; });
    // With no file chosen, answer stays 0, so the copy step below is skipped.
    proc.ifThen(
        110, [&] { return !chosen.isEmpty(); },
        [&] {
            proc.ifThenElse(
                112, [&] { return FileOps::Exists(chosen); },
                [&] {
                    proc.step(114, [&] {
                        // The overwrite question is asked only for an existing file; a new file
                        // name counts as "Yes" straight away.
                        answer = MessageBox::show(QStringLiteral("Are you sure you wish to overwrite ")
                                + chosen + QStringLiteral(" ?"),
                            MessageBox::YesNo);
                    });
                    // After "Yes" the old file is not deleted first: the copy below replaces it
                    // in one rename, so a failed copy cannot lose it.
                    proc.ifThen(
                        116, [&] { return answer == MessageBox::Yes; }, [&] { proc.step(118, [] {}); });
                },
                [&] { proc.step(120, [&] { answer = MessageBox::Yes; }); });
        });
    bool copied = true;
    proc.ifThen(
        122, [&] { return answer == MessageBox::Yes; },
        [&] { copied = proc.step(124, [&] { saveNotice(mWordFile, chosen); }); });
    // A failed copy has been reported; "Done." would claim the opposite.
    if (copied)
        proc.step(126, [&] { MessageBox::show(QStringLiteral("Done."), MessageBox::OkOnly); });
}

void Form2::PushButton8_Click()
{
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form2.PushButton8_Click "));
    // Going back deletes the notice document. A failed deletion is reported by this step, and the
    // following steps still decide the rest.
    proc.ifThen(
        100, [&] { return FileListed(mWordFile); },
        [&] {
            proc.step(102, [&] {
                DeleteFile(mWordFile);
                FileOps::RemoveOfficeLock(mWordFile);
            });
        });
    proc.step(104, [&] {
        // With no first window, the step reports an error instead of dereferencing null.
        if (!m_form1)
            throw StepError(QStringLiteral("Object variable not set"));
        m_form1->show();
    });
    // Hiding rather than closing keeps this window for the next LoadPicture1.
    proc.step(106, [&] { hide(); });
}

void Form2::closeEvent(QCloseEvent* event)
{
    // The notice is discarded before the close is accepted, and the program is ended after it.
    Form_QueryUnload();
    event->accept();
    Form_Unload();
}

void Form2::Form_QueryUnload()
{
    DiscardNotice();
    // Events that are already queued are handled before the window goes.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void Form2::Form_Unload()
{
    // A set ender takes over ending the program; otherwise the Qt event loop is told to quit.
    if (programEnder())
        programEnder()();
    else
        QCoreApplication::quit();
}
