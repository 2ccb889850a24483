#include "core/ProgramFolder.h"
#pragma once

#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;

// The borderless window that shows the picture from the "Splash" folder beside the
// program for a few seconds at start, with a box to turn it off for later starts.
class Splash : public QWidget
{
    Q_OBJECT

public:
    explicit Splash(QWidget* parent = nullptr);

    // Shows the splash when there is a picture and the user has not turned it off, waits,
    // hides it again. Returns at once when there is nothing to show; never fails.
    void SplashShow();

    // The folder whose "Splash" subfolder holds the picture; ProgramFolder() unless set.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }

    QCheckBox* Check1() const { return m_check1; }
    QLabel* Image1() const { return m_image1; }
    // The edge lines: left, top, right, bottom.
    QWidget* Line1() const { return m_lines[0]; }
    QWidget* Line2() const { return m_lines[1]; }
    QWidget* Line3() const { return m_lines[2]; }
    QWidget* Line4() const { return m_lines[3]; }

    void Check1_Click();

private:
    QString splashPicturePath() const;
    void PauseSeconds(double seconds);

    QCheckBox* m_check1 = nullptr;
    QLabel* m_image1 = nullptr;
    std::array<QWidget*, 4> m_lines {};
    QString m_programFolder;
};
