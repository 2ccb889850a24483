#include "app/RegisterWiring.h"

#include "app/DisplayCheck.h"
#include "app/MainWindow.h"
#include "docgen/PdfSignature.h"
#include "docgen/TemplateResource.h"
#include "preview/PreviewWindow.h"
#include "register/NoticeRecording.h"
#include "registerwindow/RegisterWindow.h"
#include "widgets/MessageBox.h"
#include "widgets/TextBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kOutboxIntervalMs = 30000;

QPointer<RegisterWindow>& Window()
{
    static QPointer<RegisterWindow> window;
    return window;
}

// The main window, when the register's window opens beside one.
QPointer<MainWindow>& Form()
{
    static QPointer<MainWindow> form;
    return form;
}

// "Prepare next notice": the employee into the main window, and the level its next
// notice takes.
void PrepareNext(const QStringList& values, const QString& level)
{
    MainWindow* form = Form();
    if (!form)
        return;
    for (int i = 0; i < MainWindow::FieldCount; ++i)
        if (!values.value(i).isEmpty())
            form->field(i).setText(values.value(i));
    form->setNextLevel(level);
    form->show();
    form->raise();
    form->activateWindow();
}

} // namespace

namespace RegisterWiring {

void connect(MainWindow& form)
{
    QPointer<MainWindow> window(&form);
    Form() = window;
    // The notice enters the outbox before it is placed: a program ended while "Done." is
    // shown leaves its notice recorded by the next start.
    static QString origin;
    auto fields = [window] {
        QStringList values;
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            values << window->field(i).Text();
        return values;
    };
    PreviewWindow::setPlacingListener([window, fields](const QString& target) {
        // One left from before was not placed: its save failed.
        NoticeRecording::withdraw(std::exchange(origin, QString()));
        if (window && NoticeRecording::enabled())
            origin = NoticeRecording::announce(fields(), target, UserTemplateFile(), window->noticeLevel());
    });
    PreviewWindow::setSavedListener([window, fields](const QString& target) {
        if (!window || !NoticeRecording::enabled())
            return;
        // The fields are those of the notice shown: the main window is hidden while it is.
        const bool signedPdf = PdfSignature::active()
            && QFileInfo(target).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
        const NoticeRecording::Outcome outcome
            = NoticeRecording::record(fields(), target, UserTemplateFile(), std::exchange(origin, QString()),
                signedPdf ? PdfSignature::fingerprint() : QString(), window->noticeLevel());
        // The prepared level was this notice's: the next one has none unless prepared again.
        if (!window->noticeLevel().isEmpty() && window->noticeLevel() == window->nextLevel())
            window->setNextLevel(QString());
        if (!outcome.message.isEmpty())
            MessageBox::show(outcome.message, MessageBox::OkOnly | MessageBox::Exclamation);
        if (Window())
            Window()->reload(); // an open register shows the notice just saved
    });
    // Once the window shows: the first save then pays only for its record.
    QTimer::singleShot(0, &form, [] { NoticeRecording::prepare(); });
    // Records that waited for a busy register go in as soon as it is free, never holding
    // the window longer than a save may.
    auto* outbox = new QTimer(&form);
    QObject::connect(outbox, &QTimer::timeout, &form, [] {
        if (NoticeRecording::enabled())
            NoticeRecording::flush(NoticeRecording::kPatienceMs);
    });
    outbox->start(kOutboxIntervalMs);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &form);
    QObject::connect(shortcut, &QShortcut::activated, &form, [] { showWindow(); });
}

RegisterWindow* showWindow()
{
    QPointer<RegisterWindow>& window = Window();
    if (!window) {
        window = new RegisterWindow(NoticeRecording::registerPath());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setPrepareOffered(Form() != nullptr);
        QObject::connect(window, &RegisterWindow::prepareNext, window, &PrepareNext);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// "register", "register --register WHERE" or "register --register=WHERE": the window; the
// register it names, if any.
static bool WindowArguments(int argc, char* argv[], QString* where)
{
    if (argc < 2 || qstrcmp(argv[1], "register") != 0)
        return false;
    if (argc == 2)
        return true;
    if (argc == 4 && qstrcmp(argv[2], "--register") == 0) {
        *where = QString::fromLocal8Bit(argv[3]);
        return true;
    }
    if (argc == 3 && qstrncmp(argv[2], "--register=", 11) == 0) {
        *where = QString::fromLocal8Bit(argv[2] + 11);
        return true;
    }
    return false;
}

bool wanted(int argc, char* argv[])
{
    QString where;
    return WindowArguments(argc, argv, &where) && DisplayCheck::available(argc, argv);
}

int run(int argc, char* argv[], const char* version)
{
    QString where;
    if (WindowArguments(argc, argv, &where) && !where.isEmpty()) {
        const QString error = NoticeRecording::useRegister(where);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "brindlemark: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlemark"));
    QApplication::setApplicationVersion(QLatin1String(version));
    QApplication::setDesktopFileName(QStringLiteral("com.example.brindlemark"));
    showWindow();
    return app.exec();
}

} // namespace RegisterWiring
