/*
 * The preview window: a viewport box clips a page box holding the notice picture. A Viewer
 * computes the zoom sizes, scroll steps, drag positions and snap percentages, and the window
 * applies them by resizing, repainting and moving the page. Loading a picture marks the viewer for
 * preparation, which runs on the next show or activation, or at once when the window is already
 * visible; zoom and scroll-bar setup follow it. The scroll bars, the wheel and dragging all move
 * the page. Save and "< Back" run as numbered ReportingProcedure steps, and the notice file is
 * deleted on "< Back", on close and on destruction.
 */
#include "preview/PreviewWindow.h"
#include "core/ProgramFolder.h"

#include "core/FileOps.h"

#include "core/ReportingProcedure.h"
#include "preview/PictureBox.h"
#include "widgets/CursorFile.h"
#include "widgets/DesignUnits.h"
#include "widgets/MessageBox.h"
#include "widgets/MousePointer.h"
#include "widgets/PushButton.h"
#include "widgets/WindowProcedures.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace {

// Design geometry of the page box in twips; a picture that fails to load also leaves the page at
// this size.
const QRect kPicture1Design = Twips(0, 0, 2340, 3435);

// Hooks kept in function statics and shared by every window. An empty ender makes closing call
// QCoreApplication::quit, and empty listeners are skipped.
std::function<void()>& programEnder()
{
    static std::function<void()> ender;
    return ender;
}

// Called after a successful save, with the chosen path.
std::function<void(const QString&)>& savedListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
}

// Called just before the notice is written to the chosen path.
std::function<void(const QString&)>& placingListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
}

} // namespace

PreviewWindow::PreviewWindow(QWidget* mainWindow, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_mainWindow(mainWindow)
    , m_saveDialog(this)
    , m_printDialog(this)
{
    setWindowTitle(QStringLiteral("Preview"));
    // The controls are placed at absolute twip coordinates, so the window keeps this one size.
    setFixedSize(PixelsFromTwips(9840), PixelsFromTwips(9390));
    setFont(FormFont());
    // A fully transparent 32x32 icon, so the window shows no visible icon of its own.
    QPixmap transparent(32, 32);
    transparent.fill(Qt::transparent);
    setWindowIcon(QIcon(transparent));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    // Tracking delivers moves with no button held, which mouseMoveEvent uses to restore the
    // surface pointer.
    setMouseTracking(true);
    // The controls must exist before load() centres the window and colours it.
    buildControls();
    load();
}

PreviewWindow::~PreviewWindow()
{
    // Destruction is one more way the program ends, so the notice goes with it.
    discardNotice();
}

void PreviewWindow::copyNotice(const QString& notice, const QString& target)
{
    FileOps::CopyReplacing(notice, target);
}

void PreviewWindow::discardNotice()
{
    // Nothing to do when no notice was made or it is already gone, as after "< Back".
    if (!FileOps::IsFile(noticeFile))
        return;
    QFile file(noticeFile);
    // The program ends either way; a document another program holds stays behind.
    if (!file.remove())
        qWarning("Cannot delete %s: %s", qPrintable(noticeFile), qPrintable(file.errorString()));
    // Runs even when the document itself could not be deleted.
    FileOps::RemoveOfficeLock(noticeFile);
}

void PreviewWindow::setProgramEnder(std::function<void()> ender)
{
    programEnder() = std::move(ender);
}

void PreviewWindow::setSavedListener(std::function<void(const QString& target)> listener)
{
    savedListener() = std::move(listener);
}

void PreviewWindow::setPlacingListener(std::function<void(const QString& target)> listener)
{
    placingListener() = std::move(listener);
}

void PreviewWindow::buildControls()
{
    m_zoomFrame = new QGroupBox(QStringLiteral("Zoom:"), this);
    m_zoomFrame->setObjectName(QStringLiteral("Frame1"));
    m_zoomFrame->setGeometry(Twips(120, 7860, 9600, 855));
    m_zoomFrame->setMouseTracking(true);
    // The filter sees moves over the frame's own surface and restores the surface pointer for
    // them.
    m_zoomFrame->installEventFilter(this);

    m_zoomInButton = new PushButton(QStringLiteral("Zoom In"), m_zoomFrame);
    m_zoomInButton->setObjectName(QStringLiteral("PushButton1"));
    m_zoomInButton->setGeometry(Twips(240, 300, 4440, 405));

    m_zoomOutButton = new PushButton(QStringLiteral("Zoom Out"), m_zoomFrame);
    m_zoomOutButton->setObjectName(QStringLiteral("PushButton2"));
    m_zoomOutButton->setGeometry(Twips(4800, 300, 4560, 405));

    m_viewport = new PictureBox(this);
    m_viewport->setObjectName(QStringLiteral("Picture2"));
    m_viewport->setGeometry(Twips(120, 120, 9330, 7425));
    m_viewport->setFocusPolicy(Qt::StrongFocus);
    m_viewport->setAccessibleName(QStringLiteral("Preview"));

    // Child widgets are clipped to their parent: the viewport shows only its part of
    // the page picture.
    m_page = new PictureBox(m_viewport);
    m_page->setObjectName(QStringLiteral("Picture1"));
    m_page->setGeometry(kPicture1Design);
    m_page->setFocusPolicy(Qt::StrongFocus);
    // These palette colours last only until firstActivation sets a white background.
    m_page->setBackColor(palette().color(QPalette::Active, QPalette::Base));
    m_page->setForeColor(palette().color(QPalette::Active, QPalette::Text));
    m_page->setAccessibleName(QStringLiteral("Notice"));

    m_verticalBar = new QScrollBar(Qt::Vertical, this);
    m_verticalBar->setObjectName(QStringLiteral("VScroll1"));
    m_verticalBar->setGeometry(Twips(9450, 120, 255, 7425));
    m_verticalBar->setAccessibleName(QStringLiteral("Vertical scroll bar"));

    m_horizontalBar = new QScrollBar(Qt::Horizontal, this);
    m_horizontalBar->setObjectName(QStringLiteral("HScroll1"));
    m_horizontalBar->setGeometry(Twips(120, 7545, 9330, 255));
    m_horizontalBar->setAccessibleName(QStringLiteral("Horizontal scroll bar"));

    // Each bar starts with a 0..32767 range and steps of 1; SetupScrollbars sets the real maximum
    // once a picture is prepared.
    for (QScrollBar* bar : { m_verticalBar, m_horizontalBar }) {
        bar->setRange(0, 32767);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setValue(0);
        bar->setFocusPolicy(Qt::StrongFocus);
    }

    m_saveButton = new PushButton(QStringLiteral("Save Results To Word File"), this);
    m_saveButton->setObjectName(QStringLiteral("PushButton6"));
    m_saveButton->setGeometry(Twips(4920, 8850, 4800, 405));

    m_backButton = new PushButton(QStringLiteral("< Back"), this);
    m_backButton->setObjectName(QStringLiteral("PushButton8"));
    m_backButton->setGeometry(Twips(120, 8850, 4680, 405));

    // Keyboard order runs from the scroll bars, through the viewport and page, to the buttons.
    QWidget::setTabOrder(m_horizontalBar, m_verticalBar);
    QWidget::setTabOrder(m_verticalBar, m_viewport);
    QWidget::setTabOrder(m_viewport, m_page);
    QWidget::setTabOrder(m_page, m_zoomInButton);
    QWidget::setTabOrder(m_zoomInButton, m_zoomOutButton);
    QWidget::setTabOrder(m_zoomOutButton, m_saveButton);
    QWidget::setTabOrder(m_saveButton, m_backButton);

    connect(m_zoomInButton, &QPushButton::clicked, this, &PreviewWindow::zoomIn);
    connect(m_zoomOutButton, &QPushButton::clicked, this, &PreviewWindow::zoomOut);
    connect(m_saveButton, &QPushButton::clicked, this, &PreviewWindow::saveNotice);
    connect(m_backButton, &QPushButton::clicked, this, &PreviewWindow::goBack);
    // A key, not a control: the window keeps its layout.
    auto* print = new QShortcut(QKeySequence::Print, this);
    connect(print, &QShortcut::activated, this, &PreviewWindow::printNotice);
    // Moving over a button sets the pointer for buttons; leaving one restores the surface pointer.
    for (PushButton* b : { m_zoomInButton, m_zoomOutButton, m_saveButton, m_backButton }) {
        connect(b, &PushButton::mouseMoved, this, &PreviewWindow::buttonMouseMove);
        connect(b, &PushButton::mouseLeft, this, &PreviewWindow::surfaceMouseMove);
    }
    connect(m_horizontalBar, &QScrollBar::valueChanged, this, &PreviewWindow::horizontalBarChanged);
    connect(m_verticalBar, &QScrollBar::valueChanged, this, &PreviewWindow::verticalBarChanged);
    // The viewer needs only the press position, so the button is dropped.
    connect(m_page, &PictureBox::mousePressed, this,
        [this](Qt::MouseButton, float x, float y) { pagePressed(x, y); });
    connect(m_page, &PictureBox::mouseMoved, this, &PreviewWindow::pageDragged);
    // Wheel turns over the page or the viewport go to eventFilter instead of the boxes.
    m_page->installEventFilter(this);
    m_viewport->installEventFilter(this);
    connect(m_page, &PictureBox::mouseReleased, this, [this] { pageReleased(); });
}

void PreviewWindow::load()
{
    // Marks the viewer as unprepared, so the first showing prepares it.
    m_firstActivate = true;
    Desktop::ApplyButtonFaceColors(this);
    Desktop::CenterForm(this);
    const QString cursorFile = ProgramFolder() + QStringLiteral("/HAND-M.CUR");
    // Without the cursor file, m_handCursor stays empty.
    if (FileOps::Exists(cursorFile))
        m_handCursor = LoadCursorFile(cursorFile);
}

void PreviewWindow::loadPicture(const QString& file)
{
    QImage picture;
    QString failure;
    // A missing path gives "File not found"; an existing file that QImage cannot decode gives
    // "Invalid picture".
    if (!QFileInfo(file).isFile())
        failure = QStringLiteral("File not found: %1").arg(file);
    else if (!picture.load(file))
        failure = QStringLiteral("Invalid picture: %1").arg(file);

    // Every new picture gets a freshly prepared viewer, also when the window is shown
    // again after "< Back".
    m_firstActivate = true;
    if (failure.isEmpty()) {
        m_page->setPicture(picture);
    } else {
        m_page->clearPicture();
        // With no picture, the page keeps its design size, which firstActivation passes to the
        // viewer as the page size.
        m_page->resize(kPicture1Design.size());
    }
    // A hidden window is prepared later by showEvent or activation. A window that is already
    // visible gets neither event, so it is prepared here.
    if (isVisible())
        firstActivation();
    // Thrown only after preparation, so the empty page is already shown when the error reaches the
    // caller.
    if (!failure.isEmpty())
        throw StepError(failure);
}

void PreviewWindow::firstActivation()
{
    // Runs once per picture. Both the show and the activation that follows call here, and only the
    // first does the work.
    if (!m_firstActivate)
        return;
    // With a picture, auto-size fits the page box to it, so the width and height passed to the
    // viewer below follow the picture. With no picture, the design size stays.
    m_page->setAutoSize(true);
    m_page->setBackColor(Qt::white);
    // Without a picture none is kept and the zooms paint an empty white page of the
    // page's size.
    m_originalPicture = m_page->picture();
    m_viewer.prepare(m_page->width(), m_page->height());
    ApplyZoom();
    SetupScrollbars();
    // Cleared last, so if a step above throws, the next call prepares again.
    m_firstActivate = false;
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    firstActivation();
}

void PreviewWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Activation also prepares, which covers the window being made active again without a new show
    // event.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        firstActivation();
}

void PreviewWindow::zoomIn()
{
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form2.PushButton1_Click "));
    proc.step(100, [&] { ZoomStep(0); });
}

void PreviewWindow::zoomOut()
{
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form2.PushButton2_Click "));
    proc.step(100, [&] { ZoomStep(1); });
}

void PreviewWindow::ZoomStep(int direction)
{
    // zoomIn passes 0 and zoomOut passes 1; the viewer picks the factor for that direction.
    SetZoom(m_viewer.zoomCandidate(direction));
}

void PreviewWindow::SetZoom(float factor)
{
    // If the viewer rejects the factor, the display and the scroll bars stay untouched.
    if (!m_viewer.setZoom(factor))
        return;
    // The ranges follow the new size so that the scroll bars reach the whole picture.
    if (ApplyZoom())
        SetupScrollbars();
}

bool PreviewWindow::ApplyZoom()
{
    if (!m_viewer.applyZoom())
        return false; // the display keeps the last accepted zoom
    const QSize cur(m_viewer.curWidth(), m_viewer.curHeight());
    const QSize orig(m_viewer.origWidth(), m_viewer.origHeight());
    // Clearing drops the previous drawing, so the paint below starts a fresh image at the new
    // size. With no kept picture, paintPicture returns at once and the page paints as plain
    // background.
    m_page->clearPicture();
    m_page->resize(cur);
    // The source covers the viewer's original size. For example, an original of 800x1000 and a
    // current size of 1200x1500 stretches it by 1.5 each way.
    m_page->paintPicture(m_originalPicture, QRect(QPoint(0, 0), cur), QRect(QPoint(0, 0), orig));
    MousePointer::Set(this, MousePointer::Default, m_handCursor);
    m_horizontalBar->setValue(0);
    m_verticalBar->setValue(0);
    const QSize inner = m_viewport->innerSize();
    // For example, a 600-pixel-wide viewport and a 1200-pixel-wide page enable the horizontal bar.
    // SetupScrollbars then sets each bar again from scrollFor.
    m_horizontalBar->setEnabled(double(inner.width()) < double(m_viewer.curWidth()));
    m_verticalBar->setEnabled(double(inner.height()) < double(m_viewer.curHeight()));
    return true;
}

void PreviewWindow::SetupScrollbars()
{
    // Starts at the top-left, matching the zero bar values set below.
    m_page->move(0, 0);

    const Viewer::Scroll h = Viewer::scrollFor(m_page->width(), m_viewport->width());
    m_horizontalBar->setEnabled(h.enabled);
    if (h.enabled)
        m_horizontalBar->setMaximum(h.max);
    // Steps are set one axis at a time; each call keeps the other axis's current step.
    m_viewer.setSteps(h.step, m_viewer.vStep());
    if (h.enabled)
        m_horizontalBar->setValue(0);

    const Viewer::Scroll v = Viewer::scrollFor(m_page->height(), m_viewport->height());
    m_verticalBar->setEnabled(v.enabled);
    if (v.enabled)
        m_verticalBar->setMaximum(v.max);
    m_viewer.setSteps(m_viewer.hStep(), v.step);
    if (v.enabled)
        m_verticalBar->setValue(0);
}

void PreviewWindow::horizontalBarChanged()
{
    // The horizontal offset comes from the bar value and the step set by SetupScrollbars; the
    // vertical position is kept.
    m_page->move(Viewer::offsetFor(m_viewer.hStep(), m_horizontalBar->value()), m_page->y());
}

void PreviewWindow::verticalBarChanged()
{
    m_page->move(m_page->x(), Viewer::offsetFor(m_viewer.vStep(), m_verticalBar->value()));
}

void PreviewWindow::pagePressed(float x, float y)
{
    m_viewer.press(x, y);
}

void PreviewWindow::pageDragged(Qt::MouseButtons buttons, float x, float y)
{
    // Moves with no button held are hover, not drag.
    if (buttons == Qt::NoButton)
        return;
    const QSize inner = m_viewport->innerSize();
    // The viewer computes the new left and top from the page's position, the pointer and both
    // sizes. Rounding to whole pixels happens only when moving.
    const float left = m_viewer.dragLeft(float(m_page->x()), x, inner.width(), m_page->width());
    const float top = m_viewer.dragTop(float(m_page->y()), y, inner.height(), m_page->height());
    m_page->move(int(Viewer::nearest(left)), int(Viewer::nearest(top)));
}

void PreviewWindow::pageReleased()
{
    // Settles the picture on the scroll position nearest to where it was dropped.
    const auto hp = Viewer::releasePercent(m_page->x(), m_page->width(), m_viewport->width());
    const auto vp = Viewer::releasePercent(m_page->y(), m_page->height(), m_viewport->height());
    // An empty result leaves that bar where it is.
    if (hp)
        SetHScrollbarByPercent(m_horizontalBar, *hp);
    if (vp)
        SetVScrollbarByPercent(m_verticalBar, *vp);
}

void PreviewWindow::SetHScrollbarByPercent(QScrollBar* HScrollbar, qint16 percent)
{
    // When the viewer gives no value for this percent and maximum, the bar stays where it is.
    if (const auto value = Viewer::valueForPercent(percent, HScrollbar->maximum()))
        HScrollbar->setValue(*value);
}

void PreviewWindow::SetVScrollbarByPercent(QScrollBar* VScrollbar, qint16 percent)
{
    if (const auto value = Viewer::valueForPercent(percent, VScrollbar->maximum()))
        VScrollbar->setValue(*value);
}

int PreviewWindow::mousePointer() const
{
    return MousePointer::Get(this);
}

void PreviewWindow::buttonMouseMove()
{
    MousePointer::OverButton(this, m_handCursor);
}

void PreviewWindow::surfaceMouseMove()
{
    MousePointer::OverSurface(this, m_handCursor);
}

// The wheel over the picture scrolls it down, or across with Shift (or a sideways wheel);
// the scroll bars take their own wheel turns.
void PreviewWindow::wheelOverPicture(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // A sideways wheel delta or Shift selects the horizontal bar. With Shift on an ordinary wheel,
    // delta.x is 0, so the turn below is taken from delta.y.
    const bool across = delta.x() != 0 || event->modifiers().testFlag(Qt::ShiftModifier);
    QScrollBar* bar = across ? m_horizontalBar : m_verticalBar;
    const qint16 step = across ? m_viewer.hStep() : m_viewer.vStep();
    const int turn = delta.x() != 0 ? delta.x() : delta.y();
    // A disabled bar ignores the turn, but the event is still accepted.
    if (bar->isEnabled())
        bar->setValue(Viewer::wheelValue(bar->value(), bar->maximum(), step, turn));
    event->accept();
}

void PreviewWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves over the window's own surface; a control's moves that it passes on
    // arrive here too and are left alone.
    if (!childAt(event->position().toPoint()))
        surfaceMouseMove();
    QWidget::mouseMoveEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the wheel, so the boxes never scroll it themselves.
    if ((watched == m_page || watched == m_viewport) && event->type() == QEvent::Wheel) {
        wheelOverPicture(static_cast<QWheelEvent*>(event));
        return true;
    }
    if (watched == m_zoomFrame && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Only moves over the frame's bare surface count; moves over its buttons come through
        // their own signals.
        if (!m_zoomFrame->childAt(move->position().toPoint()))
            surfaceMouseMove(); // Frame1_MouseMove
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::saveNotice()
{
    ReportingProcedure proc(QStringLiteral("in Fennrow10/24/2013.Form2.PushButton6_Click "));
    QString chosen;
    int answer = 0;
    // Clearing the name means that, unless the dialog sets one, chosen stays empty and nothing is
    // written.
    proc.step(100, [&] { m_saveDialog.FileName = QString(); });
    proc.step(102, [&] { m_saveDialog.DialogTitle = QStringLiteral("Save File"); });
    proc.step(104, [&] {
        m_saveDialog.Filter = QStringLiteral(
            "Word Files (*.doc)|*.doc|Word Document (*.docx)|*.docx|OpenDocument Text (*.odt)|*.odt|"
            "PDF (*.pdf)|*.pdf|Rich Text Format (*.rtf)|*.rtf|All Files (*)|*");
    });
    proc.step(106, [&] { m_saveDialog.ShowSave(); });
    proc.step(108, [&] { chosen = m_saveDialog.FileName; });
    // A new path skips the question and sets answer to Yes at step 120. For an existing path the
    // user is asked, and any answer but Yes means nothing is written.
    proc.ifThen(
        110, [&] { return !chosen.isEmpty(); },
        [&] {
            proc.ifThenElse(
                112, [&] { return FileOps::Exists(chosen); },
                [&] {
                    proc.step(114, [&] {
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
    // Becomes false only when step 124 reports that the write failed.
    bool copied = true;
    proc.ifThen(
        122, [&] { return answer == MessageBox::Yes; },
        [&] {
            // The placing listener hears the path before the write; the saved listener hears it
            // after, and only when the write succeeded.
            if (placingListener())
                placingListener()(chosen);
            copied = proc.step(124, [&] { noticeWriter(noticeFile, chosen); });
        });
    // A failed copy has been reported; "Done." would claim the opposite.
    if (copied)
        proc.step(126, [&] { MessageBox::show(QStringLiteral("Done."), MessageBox::OkOnly); });
    if (copied && answer == MessageBox::Yes && savedListener())
        savedListener()(chosen);
}

void PreviewWindow::printNotice()
{
    // Ctrl+P does nothing without a printer function or a notice file.
    if (!noticePrinter || !FileOps::IsFile(noticeFile))
        return;
    if (!PrintDialog::printersAvailable()) {
        MessageBox::show(
            QStringLiteral(
                "No printer is set up. Add one in the system's printer settings, then press Ctrl+P again."),
            MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    QString queue;
    PrintQueue::Options options;
    if (!m_printDialog.ShowPrinter(&queue, &options))
        return;
    // The busy pointer covers only the print call and is restored before any failure message.
    MousePointer::Set(this, MousePointer::Busy, m_handCursor);
    const std::optional<Failure> failure = noticePrinter(noticeFile, queue, options);
    MousePointer::Set(this, MousePointer::Default, m_handCursor);
    if (failure)
        MessageBox::show(QStringLiteral("Cannot print the notice: %1.").arg(failure->reason),
            MessageBox::OkOnly | MessageBox::Exclamation);
}

void PreviewWindow::goBack()
{
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form2.PushButton8_Click "));
    // Deletes the notice, then shows the main window. This window is hidden, not closed, so
    // closeEvent and the program's end are not triggered.
    proc.ifThen(
        100, [&] { return FileOps::IsFile(noticeFile); },
        [&] {
            proc.step(102, [&] {
                FileOps::Delete(noticeFile);
                FileOps::RemoveOfficeLock(noticeFile);
            });
        });
    proc.step(104, [&] {
        if (!m_mainWindow)
            throw StepError(QStringLiteral("Object variable not set"));
        m_mainWindow->show();
        // The keyboard goes back with it, also where the desktop gives focus only on a click.
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    });
    proc.step(106, [&] { hide(); });
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    // The notice is deleted and pending events are handled before the program is ended.
    queryUnload();
    event->accept();
    unload();
}

void PreviewWindow::queryUnload()
{
    discardNotice();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void PreviewWindow::unload()
{
    // A set ender replaces quitting the event loop.
    if (programEnder())
        programEnder()();
    else
        QCoreApplication::quit();
}
