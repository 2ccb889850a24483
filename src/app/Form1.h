#pragma once

#include <QCursor>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class Form2;
class PushButton;
class QGroupBox;
class QLabel;
class SkinFramework;
class TextBox;

// The main window: the nine notice fields and the three buttons.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    // Builds the window and runs its load step; show() it afterwards.
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    static constexpr int FieldCount = 9;

    // The control array `Text1`, index 0 to 8.
    TextBox& Text1(int index) const { return *m_text1[size_t(index)]; }
    PushButton* PushButton3() const { return m_pushButton3; }
    PushButton* PushButton4() const { return m_pushButton4; }
    PushButton* PushButton6() const { return m_pushButton6; }
    QGroupBox* Frame(int number) const { return m_frames[size_t(number - 1)]; }
    QLabel* Label2(int index) const;
    SkinFramework* SkinFramework1() const { return m_skinFramework1; }

    // The preview window, created on first use.
    Form2* form2();
    bool hasForm2() const { return m_form2 != nullptr; }

    int mousePointer() const;
    const std::optional<QCursor>& customPointer() const { return m_handCursor; }

    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton6_Click();
    // Closes the program as the window's close button does, from whichever window shows:
    // the notice is deleted and the offices end. For SIGTERM, SIGHUP and SIGINT.
    void EndProgram();

    // Returns whether the picture file was written.
    bool SaveDocAsJPG(const QString& inFile);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void Text1_Change(int index);
    void Text1_GotFocus(int index);
    void PushButton_MouseMove();
    void Form_MouseMove();

    std::array<TextBox*, FieldCount> m_text1 {};
    std::array<QGroupBox*, 4> m_frames {};
    std::array<QLabel*, 14> m_label2 {};
    PushButton* m_pushButton3 = nullptr;
    PushButton* m_pushButton4 = nullptr;
    PushButton* m_pushButton6 = nullptr;
    SkinFramework* m_skinFramework1 = nullptr;
    std::optional<QCursor> m_handCursor;
    Form2* m_form2 = nullptr;
    bool m_generating = false;
};
