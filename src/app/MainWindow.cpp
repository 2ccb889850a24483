#include "app/MainWindow.h"
#include "app/WindowSaving.h"
#include "core/Discipline.h"
#include "core/FileOps.h"
#include "core/NoticeFields.h"
#include "core/ProgramFolder.h"

#include "core/Clock.h"
#include "widgets/CursorFile.h"
#include "widgets/DesignUnits.h"
#include "preview/PreviewWindow.h"
#include "officecheck/IsInstalled.h"
#include "widgets/WindowProcedures.h"
#include "widgets/MessageBox.h"
#include "widgets/MousePointer.h"
#include "widgets/MultiLineTextBox.h"
#include "docgen/NoticeExport.h"
#include "docgen/NoticePrint.h"
#include "widgets/PushButton.h"
#include "core/ReportingProcedure.h"
#include "core/Settings.h"
#include "widgets/SingleLineTextBox.h"
#include "widgets/SkinFramework.h"
#include "splash/Splash.h"
#include "docgen/TemplateFill.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScopeGuard>

#include <malloc.h>

namespace {

struct FieldDesign
{
    int index;
    int frame; // 1..4
    bool multiLine;
    QRect geometry;
};

// Index, container and place of every field, in tab order; names and placeholders are
// in NoticeFields.
const FieldDesign kFields[] = {
    { NoticeFields::CurrentDate, 1, false, Twips(1680, 300, 2055, 345) },
    { NoticeFields::EmployeeID, 1, false, Twips(5520, 300, 2055, 345) },
    { NoticeFields::EmployeeName, 1, false, Twips(1680, 750, 5895, 345) },
    { NoticeFields::JobTitle, 1, false, Twips(1680, 1200, 5895, 345) },
    { NoticeFields::Manager, 1, false, Twips(1680, 1650, 5895, 345) },
    { NoticeFields::Department, 1, false, Twips(1680, 2100, 5895, 345) },
    { NoticeFields::Infraction, 2, true, Twips(240, 300, 7320, 1065) },
    { NoticeFields::Improvement, 3, true, Twips(240, 300, 7320, 1065) },
    { NoticeFields::Consequences, 4, true, Twips(240, 300, 7320, 1065) },
};

struct LabelDesign
{
    int index;
    const char* caption;
    QRect geometry;
};

const LabelDesign kLabels[] = {
    { 3, "Department:", Twips(240, 2145, 1050, 225) },  { 2, "Manager:", Twips(240, 1695, 795, 225) },
    { 13, "Employee ID:", Twips(4320, 345, 1080, 225) }, { 12, "Date:", Twips(240, 345, 435, 225) },
    { 1, "Job Title:", Twips(240, 1245, 765, 225) },     { 0, "Employee Name:", Twips(240, 795, 1410, 225) },
};

struct FrameDesign
{
    const char* caption;
    QRect geometry;
};

const FrameDesign kFrames[] = {
    { "Warning Data", Twips(120, 1110, 7800, 2625) },
    { "Description of Infraction", Twips(120, 3810, 7800, 1545) },
    { "Plan for Improvement", Twips(120, 5430, 7800, 1545) },
    { "Consequences of Further Infractions", Twips(120, 7050, 7800, 1545) },
};

void paintWhite(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The main and preview windows as the generation sees them.
class Windows : public NoticeWindows
{
public:
    explicit Windows(MainWindow& main) : m_main(main) {}
    QString fieldTag(int field) const override
    {
        return field < MainWindow::FieldCount
            ? m_main.field(field).Tag
            : Discipline::placeholders().value(field - MainWindow::FieldCount);
    }
    QString fieldText(int field) const override
    {
        if (field < MainWindow::FieldCount)
            return m_main.field(field).Text();
        return field == MainWindow::FieldCount ? Discipline::levelCaption(m_main.nextLevel()) : QString();
    }
    // The warning's placeholders only for a notice with a level: one without is as it was.
    int fieldCount() const override
    {
        return MainWindow::FieldCount
            + (m_main.nextLevel().isEmpty() ? 0 : int(Discipline::placeholders().size()));
    }
    QString warningLevel() const override { return m_main.nextLevel(); }
    void setBusy(bool busy) override
    {
        MousePointer::Set(&m_main, busy ? MousePointer::Busy : MousePointer::Default, m_main.customPointer());
    }
    void showPicture(const QString& file) override { m_main.previewWindow()->loadPicture(file); }
    void showBlankPicture() override
    {
        // An unreadable file leaves the page an empty white page.
        try {
            m_main.previewWindow()->loadPicture(QString());
        } catch (const StepError&) {
        }
    }
    void handOverNotice(const QString& path) override { m_main.previewWindow()->noticeFile = path; }
    void showPreview() override
    {
        // The keyboard goes with it, also where the desktop gives focus only on a click.
        PreviewWindow* preview = m_main.previewWindow();
        preview->show();
        preview->raise();
        preview->activateWindow();
    }
    void hideMainWindow() override { m_main.hide(); }

private:
    MainWindow& m_main;
};

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(PixelsFromTwips(8040), PixelsFromTwips(8730));
    setFont(FormFont());
    paintWhite(this);
    setMouseTracking(true);
    buildControls();
}

MainWindow::~MainWindow()
{
    delete m_previewWindow;
}

void MainWindow::buildControls()
{
    for (size_t f = 0; f < 4; ++f) {
        auto* frame = new QGroupBox(QString::fromLatin1(kFrames[f].caption), this);
        frame->setGeometry(kFrames[f].geometry);
        frame->setFont(FormFont());
        paintWhite(frame);
        m_frames[f] = frame;
    }
    for (const auto& l : kLabels) {
        auto* label = new QLabel(QString::fromLatin1(l.caption), m_frames[0]);
        label->setFont(FormFont());
        // The design's widths are a few pixels short of the captions as Arial draws them
        // here; widen a label to its caption rather than clip it. Left, top and height stay.
        QRect r = l.geometry;
        r.setWidth(qMax(r.width(), label->sizeHint().width()));
        label->setGeometry(r);
        paintWhite(label);
        m_labels[size_t(l.index)] = label;
    }

    QWidget* previous = nullptr;
    for (const auto& d : kFields) {
        TextBox* box = nullptr;
        if (d.multiLine)
            box = new MultiLineTextBox(m_frames[size_t(d.frame - 1)]);
        else
            box = new SingleLineTextBox(m_frames[size_t(d.frame - 1)]);
        QWidget* w = box->widget();
        w->setGeometry(d.geometry);
        w->setFont(FormFont());
        w->setAccessibleName(NoticeFields::meaning(d.index));
        box->Tag = NoticeFields::tag(d.index);
        const int index = d.index;
        box->onChange = [this, index] { fieldChanged(index); };
        box->onGotFocus = [this, index] { fieldEntered(index); };
        w->installEventFilter(this);
        m_fields[size_t(index)] = box;
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
    m_startButton = new ::PushButton(QStringLiteral("Start Creating Template"), this);
    m_startButton->setGeometry(Twips(120, 120, 7800, 405));
    m_clearButton = new ::PushButton(QStringLiteral("Clear/Reset Data"), this);
    m_clearButton->setGeometry(Twips(120, 630, 3840, 405));
    m_sampleButton = new ::PushButton(QStringLiteral("Load Sample/Example Data"), this);
    m_sampleButton->setGeometry(Twips(4080, 630, 3840, 405));
    setTabOrder(previous, m_startButton);
    setTabOrder(m_startButton, m_clearButton);
    setTabOrder(m_clearButton, m_sampleButton);

    connect(m_clearButton, &QPushButton::clicked, this, &MainWindow::clearFields);
    connect(m_sampleButton, &QPushButton::clicked, this, &MainWindow::loadSampleData);
    connect(m_startButton, &QPushButton::clicked, this, &MainWindow::startCreatingTemplate);
    for (auto* b : { m_clearButton, m_sampleButton, m_startButton }) {
        connect(b, &PushButton::mouseMoved, this, &MainWindow::buttonMouseMove);
        connect(b, &PushButton::mouseLeft, this, &MainWindow::surfaceMouseMove);
        b->installEventFilter(this);
    }
    installEventFilter(this);

    m_skinFramework = new SkinFramework(this);
}

QLabel* MainWindow::label(int index) const
{
    return index >= 0 && index < int(m_labels.size()) ? m_labels[size_t(index)] : nullptr;
}

void MainWindow::start()
{
    SetSettingsNotice([](const QString& message) { MessageBox::show(message, MessageBox::Exclamation); });
    Desktop::ApplySkinIfPresent(this, *m_skinFramework);
    Desktop::CenterForm(this);
    setWindowTitle(QStringLiteral("Brindlemark"));
    QIcon icon;
    for (int size : { 32, 48, 128, 256 })
        icon.addFile(QStringLiteral(":/icons/brindlemark-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    Splash splash;
    splash.SplashShow();

    const QString cursorPath = ProgramFolder() + QStringLiteral("/HAND-M.CUR");
    if (FileOps::Exists(cursorPath))
        m_handCursor = LoadCursorFile(cursorPath);

    Desktop::MaybeOpenHomePage();

    for (int i = 0; i < FieldCount; ++i)
        field(i).setText(GetSetting(kSettingsApp, kSettingsSection, NoticeFields::settingsKey(i)));

    IsInstalled::CheckWordInstalled();

    // The control with tab index 0 has the focus when the window opens.
    field(NoticeFields::CurrentDate).widget()->setFocus(Qt::OtherFocusReason);
    fieldEntered(NoticeFields::CurrentDate);
}

void MainWindow::fieldChanged(int index)
{
    if (!m_replacingAll)
        m_beforeReplaceAll.reset(); // an edit of the user's own: Ctrl+Z is the field's again
    SaveSetting(kSettingsApp, kSettingsSection, NoticeFields::settingsKey(index), field(index).Text());
}

void MainWindow::fieldEntered(int index)
{
    TextBox& box = field(index);
    box.SelectRange(0, int(box.Text().size()));
}

std::array<QString, MainWindow::FieldCount> MainWindow::beginReplaceAll()
{
    std::array<QString, FieldCount> before;
    for (int i = 0; i < FieldCount; ++i)
        before[size_t(i)] = field(i).Text();
    m_replacingAll = true;
    return before;
}

void MainWindow::endReplaceAll(const std::array<QString, FieldCount>& before)
{
    m_replacingAll = false;
    bool changed = false;
    for (int i = 0; i < FieldCount; ++i)
        changed = changed || field(i).Text() != before[size_t(i)];
    // A second press that changes nothing keeps what the first one replaced.
    if (changed)
        m_beforeReplaceAll = before;
}

bool MainWindow::undoReplaceAll()
{
    if (!m_beforeReplaceAll)
        return false;
    const std::array<QString, FieldCount> before = *m_beforeReplaceAll;
    m_beforeReplaceAll.reset();
    m_replacingAll = true;
    const auto done = qScopeGuard([&] { m_replacingAll = false; });
    // Through the change handling, so the store follows the fields.
    for (int i = 0; i < FieldCount; ++i)
        field(i).setText(before[size_t(i)]);
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Z right after Clear or Load Sample, wherever the focus stands in this window.
    // A text box claims Ctrl+Z for its own undo (which the replacement emptied), so the
    // claim is taken here first.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && m_beforeReplaceAll) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo)) {
            if (event->type() == QEvent::KeyPress)
                undoReplaceAll();
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::setNextLevel(const QString& level)
{
    m_nextLevel = level;
    setWindowTitle(level.isEmpty()
            ? QStringLiteral("Brindlemark")
            : QStringLiteral("Brindlemark – next: %1").arg(Discipline::levelCaption(level)));
}

void MainWindow::clearFields()
{
    setNextLevel(QString());
    const auto undoable = qScopeGuard([this, before = beginReplaceAll()] { endReplaceAll(before); });
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form1.PushButton3_Click "));
    proc.forRange(100, 104, 0, FieldCount - 1, [&](int i) { proc.step(102, [&] { field(i).setText(QString()); }); });
}

void MainWindow::loadSampleData()
{
    const auto undoable = qScopeGuard([this, before = beginReplaceAll()] { endReplaceAll(before); });
    ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form1.PushButton4_Click "));
    // In tab order, one step each: 100, 102, ... 116.
    int line = 100;
    for (const auto& d : kFields) {
        proc.step(line, [&] { field(d.index).setText(NoticeFields::sample(d.index)); });
        line += 2;
    }
}

void MainWindow::startCreatingTemplate()
{
    // One click, one notice: a click that comes while a notice is made, or that waited in
    // the queue while the work held the interface, starts nothing.
    if (m_generating)
        return;
    m_generating = true;
    m_noticeLevel = m_nextLevel;
    Windows windows(*this);
    RunTemplateFill(windows);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    m_generating = false;
    // The notice's documents and pictures were large and short-lived: give the pages
    // they leave free back to the system, so that a long session does not grow.
    malloc_trim(0);
}

void MainWindow::endProgram()
{
    if (m_previewWindow && m_previewWindow->isVisible())
        m_previewWindow->close();
    else
        close();
}


PreviewWindow* MainWindow::previewWindow()
{
    if (!m_previewWindow) {
        m_previewWindow = new PreviewWindow(this);
        m_previewWindow->noticeWriter = SaveNoticeFromWindow;
        m_previewWindow->noticePrinter
            = [](const QString& notice, const QString& queue, const PrintQueue::Options& options) {
                  return PrintNotice(notice, QStringLiteral("Warning notice"), PrintQueue(queue), options);
              };
    }
    return m_previewWindow;
}

int MainWindow::mousePointer() const
{
    return MousePointer::Get(this);
}

void MainWindow::buttonMouseMove()
{
    MousePointer::OverButton(this, m_handCursor);
}

void MainWindow::surfaceMouseMove()
{
    MousePointer::OverSurface(this, m_handCursor);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves over the window's own surface, not over a control.
    if (!childAt(event->position().toPoint()))
        surfaceMouseMove();
    QWidget::mouseMoveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program; the fields are already stored.
    event->accept();
    FlushSettings();
    if (m_previewWindow)
        m_previewWindow->hide();
    QCoreApplication::quit();
}
