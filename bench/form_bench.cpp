// Times the main window with nine stored values of 1 MB each: start to main window shown,
// a keystroke at the end of each field, and the write of the store.
// Usage: form_bench [word|words|lines]...   (default: all three shapes)

#include "app/MainWindow.h"
#include "widgets/MessageBox.h"
#include "core/NoticeFields.h"
#include "core/Settings.h"
#include "widgets/TextBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kValueSize = 1 << 20;

// One huge word, ordinary words in one paragraph, or many short lines.
QString value(const QString& shape)
{
    QString s;
    s.reserve(kValueSize + 64);
    const QString unit = shape == QLatin1String("word") ? QStringLiteral("x")
        : shape == QLatin1String("words")               ? QStringLiteral("lorem ipsum dolor sit amet ")
                                                        : QStringLiteral("a short line of text\r\n");
    while (s.size() < kValueSize)
        s += unit;
    s.truncate(kValueSize);
    return s;
}

void run(const QString& shape)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    {
        QSettings s(home.path() + QStringLiteral("/Quenbry/Quenbry.ini"), QSettings::IniFormat);
        const QString v = value(shape);
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            s.setValue(QStringLiteral("Brindlemark/Text1_%1").arg(i), v);
    }

    QElapsedTimer t;
    t.start();
    MainWindow form;
    form.start();
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    QApplication::processEvents();
    const qint64 start = t.elapsed();

    qint64 worstKey = 0;
    for (int i = 0; i < MainWindow::FieldCount; ++i) {
        QWidget* w = form.field(i).widget();
        w->setFocus();
        form.field(i).SelectRange(int(form.field(i).Text().size()), 0);
        QApplication::processEvents();
        t.restart();
        QTest::keyClick(w, Qt::Key_A);
        w->repaint();
        worstKey = std::max(worstKey, t.elapsed());
    }
    t.restart();
    FlushSettings();
    const qint64 write = t.elapsed();
    // Steady typing: one more keystroke, and the store's next write.
    SaveSetting(kSettingsApp, kSettingsSection, NoticeFields::settingsKey(0), form.field(0).Text() + u'b');
    t.restart();
    FlushSettings();
    const qint64 nextWrite = t.elapsed();
    std::printf("%-6s start to main window %6lld ms   worst keystroke %6lld ms   store write %5lld ms, next %5lld ms\n",
        qPrintable(shape), start, worstKey, write, nextWrite);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MessageBox::setHandler([](const MessageBox::Shown&) { return MessageBox::Ok; });
    QStringList shapes = app.arguments().mid(1);
    if (shapes.isEmpty())
        shapes = { QStringLiteral("lines"), QStringLiteral("words"), QStringLiteral("word") };
    for (const QString& shape : shapes)
        run(shape);
    return 0;
}
