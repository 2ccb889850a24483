#include "splash/Splash.h"
#include "core/ProgramFolder.h"
#include "core/FileOps.h"

#include "widgets/DesignUnits.h"

#include "core/Clock.h"
#include "widgets/WindowProcedures.h"
#include "core/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Layout values are twips (see DesignUnits.h).
// A line is a one-pixel strip from (x1, y1) to (x2, y2), both ends included.
void SetLine(QWidget* line, int x1, int y1, int x2, int y2)
{
    line->setGeometry(QRect(QPoint(PixelsFromTwips(std::min(x1, x2)), PixelsFromTwips(std::min(y1, y2))),
        QPoint(PixelsFromTwips(std::max(x1, x2)), PixelsFromTwips(std::max(y1, y2)))));
}

void SetBackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(w->backgroundRole(), colour);
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

const QString kDeveloper = QStringLiteral("Ansel Virke");
const QString kDeveloperSection = QStringLiteral("Name");
constexpr int kStripHeight = 300; // empty strip under the picture that the check box sits in
constexpr int kCheckMargin = 20; // between the check box and the lower edge
constexpr int kLineLength = 10000;

} // namespace

Splash::Splash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Splash"));
    SetBackground(this, Qt::white);
    resize(PixelsFromTwips(4560), PixelsFromTwips(3030));

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_image1->setScaledContents(false);
    m_image1->setGeometry(Twips(120, 240, 1215, 855));

    // The lines lie above the picture where they meet it; the check box lies above both.
    for (size_t i = 0; i < m_lines.size(); ++i) {
        QWidget* line = new QWidget(this);
        line->setObjectName(QStringLiteral("Line%1").arg(i + 1));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        SetBackground(line, palette().color(QPalette::WindowText));
        m_lines[i] = line;
    }

    m_check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check1->setFont(DesignFont(9));
    SetBackground(m_check1, Qt::white);
    m_check1->setGeometry(Twips(120, 1200, 4215, 375));
    m_check1->setChecked(false);
    // Every change of state, by mouse, key or an assistive tool, is stored.
    connect(m_check1, &QCheckBox::toggled, this, &Splash::Check1_Click);
    setFocusProxy(m_check1);
}

QString Splash::splashPicturePath() const
{
    const QString folder
        = (m_programFolder.isEmpty() ? ProgramFolder() : m_programFolder) + QStringLiteral("/Splash/");
    // Normal files only (no folders, hidden files or dangling links), by name regardless of
    // case: the order in which the classic platform's file system lists them.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    return folder + (names.isEmpty() ? QString() : names.first());
}

void Splash::SplashShow()
{
    if (GetSetting(kSettingsApp, kDeveloperSection, QStringLiteral("Name2")) == kDeveloper)
        return;

    // Text that is not a number counts as 0, so a damaged setting still shows the splash.
    bool isNumber = false;
    const double showAgain
        = GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), QStringLiteral("0"))
              .trimmed()
              .toDouble(&isNumber);
    if (isNumber && std::isfinite(showAgain) && showAgain != 0)
        return;

    const QString path = splashPicturePath();
    // An empty folder leaves the path at the folder itself, which exists but is no picture.
    if (path.endsWith(QLatin1Char('/')) || !FileOps::Exists(path))
        return;

    QPixmap picture;
    if (!picture.load(path) || picture.isNull())
        return; // a file the picture loader cannot read: start without the splash
    // A name ending in "@2x" would make the loader halve the picture; take its pixels.
    picture.setDevicePixelRatio(1);
    const QSize size = picture.size();

    setWindowTitle(QStringLiteral("Brindlemark"));
    m_image1->move(0, 0);
    m_image1->setPixmap(picture);
    const int width = TwipsFromPixels(size.width());
    const int height = TwipsFromPixels(size.height()) + kStripHeight;
    m_image1->resize(PixelsFromTwips(width), PixelsFromTwips(height));

    setFixedSize(PixelsFromTwips(width), PixelsFromTwips(height));
    m_check1->move(m_check1->x(), PixelsFromTwips(height - TwipsFromPixels(m_check1->height()) - kCheckMargin));

    SetLine(Line1(), 0, 0, 0, kLineLength);
    SetLine(Line2(), 0, 0, kLineLength, 0);
    SetLine(Line3(), width - 10, 0, width - 10, kLineLength);
    SetLine(Line4(), 0, height - 10, kLineLength, height - 10);

    show();
    Desktop::CenterForm(this);
    activateWindow();
    m_check1->setFocus(Qt::ActiveWindowFocusReason);

    const bool quick = GetSetting(kSettingsApp, kDeveloperSection, QStringLiteral("Name")) == kDeveloper;
    PauseSeconds(quick ? 0.4 : 4);

    hide();
}

void Splash::Check1_Click()
{
    SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"),
        m_check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void Splash::PauseSeconds(double seconds)
{
    // A monotonic clock, so a pause across midnight or a change of the system time still
    // ends on time. Events are handled while waiting in short slices instead of spinning.
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    const double start = Clock::monotonicSeconds();
    for (double elapsed = 0; elapsed < seconds; elapsed = Clock::monotonicSeconds() - start) {
        slice.start(std::clamp(int((seconds - elapsed) * 1000), 1, 25));
        loop.exec();
    }
}
