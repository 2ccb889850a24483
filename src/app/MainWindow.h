#pragma once

#include "core/NoticeFields.h"

#include <QCursor>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class PreviewWindow;
class PushButton;
class QGroupBox;
class QLabel;
class SkinFramework;
class TextBox;

// The main window: the nine notice fields and the three buttons.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // Builds the window's controls; nothing else.
    explicit MainWindow(QWidget* parent = nullptr);

    // The start: skin, place and title, the splash, the hand pointer, the fields restored
    // from the settings, the office check. show() the window afterwards.
    void start();
    ~MainWindow() override;

    // The number of a field is its index in NoticeFields, and its settings key's.
    static constexpr int FieldCount = NoticeFields::kCount;

    // The control array `field`, index 0 to 8.
    TextBox& field(int index) const { return *m_fields[size_t(index)]; }
    PushButton* clearButton() const { return m_clearButton; }
    PushButton* sampleButton() const { return m_sampleButton; }
    PushButton* startButton() const { return m_startButton; }
    QGroupBox* Frame(int number) const { return m_frames[size_t(number - 1)]; }
    QLabel* label(int index) const;
    SkinFramework* skinFramework() const { return m_skinFramework; }

    // The preview window, created on first use.
    PreviewWindow* previewWindow();
    bool hasPreviewWindow() const { return m_previewWindow != nullptr; }

    int mousePointer() const;
    const std::optional<QCursor>& customPointer() const { return m_handCursor; }

    void clearFields();
    void loadSampleData();
    // The level of the next notice made here (Discipline's key; empty: none), shown in the
    // title ("Brindlemark – next: Second Warning"); its box is ticked in that notice.
    // Clear/Reset drops it.
    void setNextLevel(const QString& level);
    const QString& nextLevel() const { return m_nextLevel; }
    // The level of the notice last made here (the preview's), as it was made.
    const QString& noticeLevel() const { return m_noticeLevel; }
    void startCreatingTemplate();
    // Closes the program as the window's close button does, from whichever window shows:
    // the notice is deleted and the offices end. For SIGTERM, SIGHUP and SIGINT.
    void endProgram();


protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void fieldChanged(int index);
    void fieldEntered(int index);
    void buttonMouseMove();
    void surfaceMouseMove();
    // Around Clear and Load Sample: the texts they replace can be brought back once with
    // Ctrl+Z.
    std::array<QString, FieldCount> beginReplaceAll();
    void endReplaceAll(const std::array<QString, FieldCount>& before);
    bool undoReplaceAll();

    std::array<TextBox*, FieldCount> m_fields {};
    std::array<QGroupBox*, 4> m_frames {};
    std::array<QLabel*, 14> m_labels {};
    PushButton* m_clearButton = nullptr;
    PushButton* m_sampleButton = nullptr;
    PushButton* m_startButton = nullptr;
    SkinFramework* m_skinFramework = nullptr;
    std::optional<QCursor> m_handCursor;
    PreviewWindow* m_previewWindow = nullptr;
    bool m_generating = false;
    bool m_replacingAll = false;
    QString m_nextLevel;
    QString m_noticeLevel;
    // The texts before the last Clear or Load Sample, until a field is edited.
    std::optional<std::array<QString, FieldCount>> m_beforeReplaceAll;
};
