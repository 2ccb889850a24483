#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class NoticeRegister;
class QPlainTextEdit;
class QProgressBar;
class QThread;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QUrl;
class RegisterModel;

// The register's window: the notices in a sortable table with a filter box, the chosen
// record whole in a detail pane, "Open" (the file in the desktop's application for it),
// "Export CSV…" (the rows shown) and "Verify", which runs in the background with a progress
// bar and can be cancelled. Reads through one connection of its own. Usable from the
// keyboard alone: Ctrl+F the filter, Enter opens, Escape closes.
class RegisterWindow : public QWidget
{
    Q_OBJECT
public:
    // Reads the register at `path`, its rows narrowed to `filter` (name or ID).
    explicit RegisterWindow(
        const QString& path, const QString& filter = QString(), QWidget* parent = nullptr);
    ~RegisterWindow() override;

    // Reads the register again with the filter box's text.
    void reload();
    void openSelected();
    void exportCsv();
    // Starts verifying in the background; while it runs, cancels it.
    void verify();
    bool verifying() const { return m_verifier != nullptr; }
    // Records the mark chosen in the mark box for the chosen notice, today; a mark that
    // cannot follow the notice's marks is refused in a message.
    void markSelected();
    // Offers the chosen notice's employee for the next notice: prepareNext with the nine
    // fields (name, ID, job title and department set) and the level that notice takes.
    void prepareNextNotice();
    // Whether "Prepare next notice" is offered (a main window listens).
    void setPrepareOffered(bool offered);

    QLineEdit* filterBox() const { return m_filter; }
    QTableView* table() const { return m_table; }
    QPlainTextEdit* detail() const { return m_detail; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* verifyButton() const { return m_verify; }
    QComboBox* markBox() const { return m_markBox; }
    QLineEdit* witnessBox() const { return m_witness; }
    QPushButton* markButton() const { return m_mark; }
    QPushButton* prepareButton() const { return m_prepare; }
    QLabel* status() const { return m_status; }
    QProgressBar* progress() const { return m_progress; }
    const RegisterModel& model() const { return *m_model; }
    // The record shown in the table's row `row` (after sorting).
    qint64 recordIdAt(int row) const;

    // Test seam: what opens a file (nullptr restores QDesktopServices::openUrl).
    static void setOpener(std::function<bool(const QUrl&)> opener);
    // Test seam: called on the verifying thread before each file is checked.
    static void setVerifyStep(std::function<void(qint64 done)> step);

signals:
    void verified();
    void prepareNext(const QStringList& values, const QString& level);

private:
    // Whether there is a register to read: a server's always is.
    bool exists() const;
    void showDetail();
    void showVerification(const std::shared_ptr<struct VerifyRun>& run);

    QString m_path;
    QString m_shownFilter; // the filter of the rows the table holds
    RegisterModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QLineEdit* m_filter;
    QTableView* m_table;
    QPlainTextEdit* m_detail;
    QPushButton* m_open;
    QPushButton* m_export;
    QPushButton* m_verify;
    QPushButton* m_close;
    QComboBox* m_markBox;
    QLineEdit* m_witness;
    QPushButton* m_mark;
    QPushButton* m_prepare;
    QLabel* m_status;
    QProgressBar* m_progress;
    QTimer* m_filterDelay;
    std::unique_ptr<NoticeRegister> m_register;
    QThread* m_verifier = nullptr;
    std::shared_ptr<struct VerifyRun> m_run;
};
