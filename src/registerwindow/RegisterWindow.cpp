/*
 * Shows one register in a window. reload lists notices through NoticeRegister into RegisterModel,
 * and a QSortFilterProxyModel sorts them for the table. The current row drives the detail pane,
 * marking, preparing, opening and export; each of these maps the view's index back to the model
 * and mostly fetches the record again by id. Verification runs on a QThread with a NoticeRegister
 * of its own, and the worker and the window share a VerifyRun whose atomics the GUI polls on a
 * timer and whose result it reads only after the thread finishes. Two function-local statics let
 * tests replace the file opener and observe each verify step.
 */
#include "registerwindow/RegisterWindow.h"

#include "core/Clock.h"
#include "core/Discipline.h"
#include "core/NoticeFields.h"
#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"
#include "register/RegisterExport.h"
#include "register/RegisterStore.h"
#include "registerwindow/RegisterModel.h"
#include "widgets/CommonDialog.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// A function-local static, so the seam exists on first use. Left empty, openSelected falls back to
// QDesktopServices.
std::function<bool(const QUrl&)>& Opener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

// Each keystroke restarts a single-shot timer, so a reload follows 200 ms after the last keystroke
// rather than once per character.
constexpr int kFilterDelayMs = 200;

// Picks the word by count: Count(1, "notice", "notices") gives "1 notice", and Count(0, ...) gives
// "0 notices".
QString Count(int n, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}
// The verification message lists at most this many findings and sums up the rest in one line.
constexpr int kFindingsShown = 20;

std::function<void(qint64)>& VerifyStep()
{
    static std::function<void(qint64)> step;
    return step;
}

} // namespace

// One verification on its own thread and connection; the window reads it once the thread ends.
struct VerifyRun
{
    // Written only by the worker and read by the window after QThread::finished, so it needs no
    // atomic.
    NoticeRegister::Verification result;
    bool read = false;
    QString error;
    // Set from the GUI thread by a second Verify click or by the destructor. The progress callback
    // returns its negation to say whether to go on.
    std::atomic<bool> cancel { false };
    // Copied by the worker at each progress call and read by the GUI's 100 ms timer.
    std::atomic<qint64> done { 0 };
    std::atomic<qint64> total { 0 };
};

void RegisterWindow::setVerifyStep(std::function<void(qint64)> step)
{
    VerifyStep() = std::move(step);
}

void RegisterWindow::setOpener(std::function<bool(const QUrl&)> opener)
{
    Opener() = std::move(opener);
}

RegisterWindow::RegisterWindow(const QString& path, const QString& filter, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_path(path)
    , m_model(new RegisterModel(this))
    , m_sorted(new QSortFilterProxyModel(this))
    , m_filter(new QLineEdit(this))
    , m_table(new QTableView(this))
    , m_detail(new QPlainTextEdit(this))
    , m_open(new QPushButton(tr("&Open"), this))
    , m_export(new QPushButton(tr("&Export CSV…"), this))
    , m_verify(new QPushButton(tr("&Verify"), this))
    , m_close(new QPushButton(tr("Close"), this))
    , m_markBox(new QComboBox(this))
    , m_witness(new QLineEdit(this))
    , m_mark(new QPushButton(tr("&Mark"), this))
    , m_prepare(new QPushButton(tr("&Prepare next notice"), this))
    , m_status(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_filterDelay(new QTimer(this))
    , m_register(std::make_unique<NoticeRegister>(path))
{
    // Which register: a team's on a server, or one's own file.
    setWindowTitle(tr("Notice Register – %1").arg(path));
    setAccessibleName(tr("Notice Register"));
    resize(1000, 600);

    auto* filterLabel = new QLabel(tr("&Filter:"), this);
    filterLabel->setBuddy(m_filter);
    // The initial filter is set before textChanged is connected, so it starts no delayed reload;
    // the constructor's own final reload applies it.
    m_filter->setText(filter);
    m_filter->setPlaceholderText(tr("Employee name or ID"));
    m_filter->setAccessibleName(tr("Filter by employee name or ID"));
    m_filter->setClearButtonEnabled(true);

    m_sorted->setSourceModel(m_model);
    m_table->setModel(m_sorted);
    m_table->setAccessibleName(tr("Notices"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(-1, Qt::AscendingOrder); // the register's order: newest first
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setWordWrap(false);

    m_detail->setReadOnly(true);
    m_detail->setAccessibleName(tr("The chosen record"));
    m_detail->setTabChangesFocus(true);
    m_detail->setLineWrapMode(QPlainTextEdit::NoWrap);

    m_open->setAccessibleName(tr("Open the chosen notice's file"));
    m_export->setAccessibleName(tr("Export the notices shown as CSV"));
    m_verify->setAccessibleName(tr("Verify the register and the files"));
    m_close->setAccessibleName(tr("Close the register"));
    m_status->setAccessibleName(tr("Register status"));
    m_progress->setAccessibleName(tr("Files verified"));
    m_progress->setVisible(false);
    m_progress->setMaximumWidth(200);

    auto* markLabel = new QLabel(tr("M&ark the chosen notice:"), this);
    markLabel->setBuddy(m_markBox);
    // Each item's data is the mark's own text, and markSelected reads that data rather than the
    // shown label.
    for (const QString& mark : Discipline::marks())
        m_markBox->addItem(mark, mark);
    m_markBox->setAccessibleName(tr("What became of the chosen notice"));
    auto* witnessLabel = new QLabel(tr("&Witness:"), this);
    witnessLabel->setBuddy(m_witness);
    m_witness->setPlaceholderText(tr("Who signed when the employee refused"));
    m_witness->setAccessibleName(tr("Witness of a refusal"));
    m_mark->setAccessibleName(tr("Record the mark for the chosen notice, dated today"));
    m_prepare->setAccessibleName(tr("Prepare the next notice for the chosen notice's employee"));
    // Stays hidden until setPrepareOffered(true); reload still enables or disables it by row
    // count.
    m_prepare->setVisible(false);
    auto* marks = new QHBoxLayout;
    marks->addWidget(markLabel);
    marks->addWidget(m_markBox);
    marks->addWidget(witnessLabel);
    marks->addWidget(m_witness, 1);
    marks->addWidget(m_mark);
    marks->addWidget(m_prepare);

    auto* top = new QHBoxLayout;
    top->addWidget(filterLabel);
    top->addWidget(m_filter, 1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_progress);
    for (QPushButton* b : { m_open, m_export, m_verify, m_close })
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addLayout(marks);
    layout->addLayout(buttons);

    setTabOrder(m_filter, m_table);
    setTabOrder(m_table, m_detail);
    setTabOrder(m_detail, m_open);
    setTabOrder(m_open, m_export);
    setTabOrder(m_export, m_verify);
    setTabOrder(m_verify, m_markBox);
    setTabOrder(m_markBox, m_witness);
    setTabOrder(m_witness, m_mark);
    setTabOrder(m_mark, m_prepare);
    setTabOrder(m_prepare, m_close);

    m_filterDelay->setSingleShot(true);
    m_filterDelay->setInterval(kFilterDelayMs);
    connect(m_filterDelay, &QTimer::timeout, this, &RegisterWindow::reload);
    // Typing restarts the delay. Enter, handled below, stops the pending timer, reloads at once
    // and moves focus to the table.
    connect(m_filter, &QLineEdit::textChanged, m_filterDelay, qOverload<>(&QTimer::start));
    connect(m_filter, &QLineEdit::returnPressed, this, [this] {
        m_filterDelay->stop();
        reload();
        m_table->setFocus();
    });
    // reload's selectRow also lands here, so the detail pane follows the first row after each
    // reload.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &RegisterWindow::showDetail);
    connect(m_table, &QTableView::activated, this, &RegisterWindow::openSelected);
    connect(m_open, &QPushButton::clicked, this, &RegisterWindow::openSelected);
    connect(m_export, &QPushButton::clicked, this, &RegisterWindow::exportCsv);
    connect(m_verify, &QPushButton::clicked, this, &RegisterWindow::verify);
    connect(m_mark, &QPushButton::clicked, this, &RegisterWindow::markSelected);
    connect(m_prepare, &QPushButton::clicked, this, &RegisterWindow::prepareNextNotice);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_filter->setFocus();
        m_filter->selectAll();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    reload();
}

// Setting cancel makes the next progress callback return false. Waiting then blocks until the
// worker returns, so no verifying thread outlives the window; VerifyRun itself stays alive through
// the shared pointer the lambda holds.
RegisterWindow::~RegisterWindow()
{
    if (m_verifier) {
        m_run->cancel = true;
        m_verifier->wait();
    }
}

bool RegisterWindow::exists() const
{
    return RegisterStore::exists(m_path);
}

// Without a register file the table shows no rows and the status line says nothing is recorded. A
// failed list also leaves the table empty, with the register's error in the status line. summary
// asks list for shortened rows; showDetail fetches the whole record when a row is chosen.
void RegisterWindow::reload()
{
    NoticeRegister& reg = *m_register;
    NoticeRegister::Filter filter;
    filter.employee = m_filter->text();
    filter.summary = true; // the whole record when it is chosen
    QList<RegisterRecord> records;
    QString problem;
    if (!exists())
        problem = tr("No notice has been recorded yet (%1).").arg(m_path);
    else if (!reg.list(filter, &records))
        problem = tr("The register %1 cannot be read: %2").arg(m_path, reg.error());
    m_model->setRecords(std::move(records));
    // Kept apart from the box's text, which may have changed since, so that exportCsv lists the
    // same rows the table holds.
    m_shownFilter = filter.employee;
    m_table->resizeColumnsToContents();
    // Columns are fitted to their content first, then each is capped at 320 pixels so one long
    // path cannot push the rest off screen.
    for (int c = 0; c < RegisterModel::ColumnCount; ++c)
        m_table->setColumnWidth(c, std::min(m_table->columnWidth(c), 320));
    m_status->setText(problem.isEmpty() ? Count(m_model->rowCount(), tr("notice"), tr("notices")) : problem);
    // Selecting the first row fires currentRowChanged, which fills the detail pane. With no rows,
    // the pane is cleared here instead.
    if (m_sorted->rowCount() > 0)
        m_table->selectRow(0);
    else
        m_detail->clear();
    // Open, Mark and Prepare act on the current row, so they are enabled only when the table has a
    // row.
    m_open->setEnabled(m_sorted->rowCount() > 0);
    m_mark->setEnabled(m_sorted->rowCount() > 0);
    m_prepare->setEnabled(m_sorted->rowCount() > 0);
}

void RegisterWindow::setPrepareOffered(bool offered)
{
    m_prepare->setVisible(offered);
}

void RegisterWindow::markSelected()
{
    // The view's index is in sorted order. Mapping it through the proxy gives the model row, which
    // is invalid when nothing is current.
    const QModelIndex source = m_sorted->mapToSource(m_table->currentIndex());
    if (!source.isValid())
        return;
    const qint64 id = m_model->record(source.row()).id;
    RegisterRecord mark;
    // A mark is stored as a record of its own that points at the notice through markedId.
    mark.markedId = id;
    mark.mark = m_markBox->currentData().toString();
    mark.witness = m_witness->text().simplified();
    // recordedUtc and localDate both come from this one instant, while markDate comes from
    // Clock::today.
    const QDateTime now = QDateTime::currentDateTime();
    mark.markDate = Clock::today().toString(Qt::ISODate);
    mark.recordedUtc = NoticeRegister::utcStamp(now);
    mark.localDate = now.date().toString(Qt::ISODate);
    mark.programVersion = QCoreApplication::applicationVersion();
    mark.login = NoticeRecording::login();
    mark.host = NoticeRecording::host();
    // refused() separates a mark the register declines, which is shown with its reason, from a
    // failure to write. In either case the witness text stays for another try.
    if (!m_register->addMark(mark)) {
        MessageBox::show(m_register->refused()
                ? tr("The mark was not recorded: %1.").arg(m_register->error())
                : tr("The register %1 cannot record the mark: %2").arg(m_path, m_register->error()),
            MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    m_witness->clear();
    reload();
    // Reloading can reorder rows, so the notice is found again by id and reselected. The status
    // line is set last so it replaces reload's count.
    for (int row = 0; row < m_sorted->rowCount(); ++row)
        if (recordIdAt(row) == id)
            m_table->selectRow(row);
    m_status->setText(tr("Notice %1 marked %2.").arg(id).arg(mark.mark));
}

void RegisterWindow::prepareNextNotice()
{
    const QModelIndex source = m_sorted->mapToSource(m_table->currentIndex());
    if (!source.isValid())
        return;
    RegisterRecord r;
    // The model holds summary rows, so the whole record is fetched by id. If it cannot be found,
    // nothing happens.
    if (!m_register->find(m_model->record(source.row()).id, &r))
        return;
    QList<RegisterRecord> warnings;
    // With a blank employee ID no warnings are looked up, so active stays 0 and nextLevel receives
    // 0.
    if (!r.employeeId().trimmed().isEmpty() && !m_register->warningsFor(r.employeeId(), &warnings)) {
        MessageBox::show(tr("The register %1 cannot be read: %2").arg(m_path, m_register->error()),
            MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    int active = 0;
    for (const RegisterRecord& w : warnings)
        active += Discipline::active(w.status);
    // Starts with kFieldCount empty strings, of which only name, ID, job title and department are
    // copied from the notice. QList::value leaves a field empty when the record holds fewer
    // values.
    QStringList values;
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        values << QString();
    for (int field : { NoticeFields::EmployeeName, NoticeFields::EmployeeID, NoticeFields::JobTitle,
             NoticeFields::Department })
        values[field] = r.values.value(field);
    emit prepareNext(values, Discipline::nextLevel(active));
}

// Returns 0 when the row is outside the proxy's range, because the mapped index is then invalid.
qint64 RegisterWindow::recordIdAt(int row) const
{
    const QModelIndex source = m_sorted->mapToSource(m_sorted->index(row, 0));
    return source.isValid() ? m_model->record(source.row()).id : 0;
}

void RegisterWindow::showDetail()
{
    const QModelIndex source = m_sorted->mapToSource(m_table->currentIndex());
    if (!source.isValid()) {
        m_detail->clear();
        return;
    }
    NoticeRegister& reg = *m_register;
    RegisterRecord r;
    // find failing with an empty error means the record was removed after the list was read. A
    // non-empty error means the register could not be read.
    if (!reg.find(m_model->record(source.row()).id, &r)) {
        m_detail->setPlainText(reg.error().isEmpty()
                ? tr("This record has been removed.")
                : tr("The register cannot be read: %1").arg(reg.error()));
        return;
    }
    QString text;
    for (const auto& f : RecordFields(r)) {
        // Removal fields are left out of the pane. Continuation lines of a value are indented four
        // spaces so they read as part of that value.
        if (f.first == QLatin1String("removed") || f.first == QLatin1String("removal_reason"))
            continue;
        QString value = f.second;
        value.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
        text += FieldWords(f.first) + QStringLiteral(": ") + value + QLatin1Char('\n');
    }
    text += tr("File status: ") + m_model->fileStatus(source.row()) + QLatin1Char('\n');
    QHash<qint64, QList<RegisterRecord>> byNotice;
    // Marks come back grouped by notice id, and only this record's marks are listed. If reading
    // them fails, the section is left out without a message.
    if (reg.marks(&byNotice))
        for (const RegisterRecord& m : byNotice.value(r.id))
            text += QStringLiteral("marked: %1 on %2%3 (record %4)\n")
                        .arg(m.mark, m.markDate,
                            m.witness.isEmpty() ? QString() : QStringLiteral(", witness ") + m.witness)
                        .arg(m.id);
    m_detail->setPlainText(text);
}

void RegisterWindow::openSelected()
{
    const QModelIndex source = m_sorted->mapToSource(m_table->currentIndex());
    if (!source.isValid())
        return;
    const QString file = m_model->record(source.row()).filePath;
    if (!QFileInfo::exists(file)) {
        MessageBox::show(
            tr("The file %1 is missing.").arg(file), MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(file);
    const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        MessageBox::show(
            tr("No application opens %1.").arg(file), MessageBox::OkOnly | MessageBox::Exclamation);
}

void RegisterWindow::exportCsv()
{
    CommonDialog dialog(this);
    dialog.DialogTitle = tr("Export CSV");
    dialog.Filter = QStringLiteral("CSV Files (*.csv)|*.csv|All Files (*)|*");
    dialog.FileName = QStringLiteral("notice-register.csv");
    dialog.ShowSave();
    // An empty name ends the export without writing anything.
    QString target = dialog.FileName;
    if (target.isEmpty())
        return;
    // Only a name with no suffix gets ".csv": "report" becomes "report.csv", while "report.txt" is
    // kept as it is. The replace question then asks about the final name.
    if (QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".csv");
    if (QFileInfo::exists(target)
        && MessageBox::show(tr("Replace %1?").arg(target), MessageBox::YesNo) != MessageBox::Yes)
        return;
    // The rows as the table shows them, filtered and in its order, each whole.
    NoticeRegister& reg = *m_register;
    // Listed again without the summary flag that reload sets, using the filter of the shown rows
    // rather than the box's current text.
    NoticeRegister::Filter filter;
    filter.employee = m_shownFilter;
    QList<RegisterRecord> whole;
    if (!reg.list(filter, &whole)) {
        MessageBox::show(tr("The register %1 cannot be read: %2").arg(m_path, reg.error()),
            MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    // byId maps each id to its index in the fresh list. Rows then follow the proxy's sorted order,
    // and ids no longer listed, because they were removed since the reload, are skipped.
    QHash<qint64, int> byId;
    for (int i = 0; i < whole.size(); ++i)
        byId.insert(whole[i].id, i);
    QList<RegisterRecord> rows;
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        const qint64 id = m_model->record(m_sorted->mapToSource(m_sorted->index(row, 0)).row()).id;
        if (byId.contains(id))
            rows << whole[byId.value(id)];
    }
    // QSaveFile replaces the target only on commit, so any failed step leaves an existing file as
    // it was.
    QSaveFile file(target);
    const QByteArray csv = RecordsCsv(rows);
    // The user's alone from its first byte: it holds what the register holds.
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0
        || file.write(csv) != csv.size() || !file.commit()) {
        MessageBox::show(tr("Cannot write %1: %2").arg(target, file.errorString()),
            MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    m_status->setText(
        tr("%1 exported to %2").arg(Count(int(rows.size()), tr("notice"), tr("notices")), target));
}

void RegisterWindow::verify()
{
    // A second click while verification runs only asks it to cancel; the finished handler restores
    // the button.
    if (m_verifier) {
        m_run->cancel = true;
        return;
    }
    if (!exists()) {
        MessageBox::show(tr("No notice has been recorded yet."), MessageBox::OkOnly);
        return;
    }
    auto run = std::make_shared<VerifyRun>();
    m_run = run;
    const QString path = m_path;
    // The lambda captures the shared run and a copy of the path but not this. It opens its own
    // NoticeRegister, so m_register is used only on the GUI thread.
    m_verifier = QThread::create([run, path] {
        NoticeRegister reg(path); // a connection of this thread's own
        run->read = reg.verify(&run->result, [run](qint64 done, qint64 total) {
            run->done = done;
            run->total = total;
            if (VerifyStep())
                VerifyStep()(done);
            return !run->cancel;
        });
        run->error = reg.error();
    });
    // Parented to the thread object, so deleteLater in the finished handler removes the timer too.
    auto* ticks = new QTimer(m_verifier);
    connect(ticks, &QTimer::timeout, this, [this, run] {
        // A floor of 1 keeps the bar from turning into a busy indicator while total is still 0,
        // which QProgressBar does when its minimum and maximum are both 0.
        m_progress->setMaximum(int(std::max<qint64>(run->total, 1)));
        m_progress->setValue(int(run->done));
    });
    ticks->start(100);
    // Runs on the GUI thread. m_verifier is set to null before showVerification, so verifying()
    // reports false and a new Verify click starts a fresh run.
    connect(m_verifier, &QThread::finished, this, [this, run, ticks] {
        ticks->stop();
        m_verifier->deleteLater();
        m_verifier = nullptr;
        showVerification(run);
    });
    m_verify->setText(tr("&Cancel"));
    m_verify->setAccessibleName(tr("Cancel verifying"));
    m_progress->setValue(0);
    m_progress->setVisible(true);
    m_status->setText(tr("Verifying…"));
    m_verifier->start();
}

void RegisterWindow::showVerification(const std::shared_ptr<VerifyRun>& run)
{
    m_run.reset();
    m_progress->setVisible(false);
    m_verify->setText(tr("&Verify"));
    m_verify->setAccessibleName(tr("Verify the register and the files"));
    const NoticeRegister::Verification& v = run->result;
    // Emitted whatever the outcome, before any message box opens.
    emit verified();
    if (!run->read) {
        m_status->setText(tr("The register cannot be read"));
        MessageBox::show(tr("The register %1 cannot be read: %2").arg(m_path, run->error),
            MessageBox::OkOnly | MessageBox::Exclamation);
        return;
    }
    // Statuses are applied before the cancelled check, so files checked before a cancel still show
    // their verdicts. showDetail then refreshes the pane's file status line.
    m_model->setVerified(v.fileStatus);
    showDetail();
    if (v.cancelled) {
        m_status->setText(
            tr("Verifying was cancelled after %1").arg(Count(int(v.files), tr("file"), tr("files"))));
        return;
    }
    if (v.findings.isEmpty()) {
        m_status->setText(tr("Verified: all intact"));
        MessageBox::show(tr("All %1 and %2 are intact.")
                             .arg(Count(int(v.entries), tr("record"), tr("records")),
                                 Count(int(v.files), tr("file"), tr("files"))),
            MessageBox::OkOnly);
        return;
    }
    QStringList lines;
    // For example, 25 findings give the first 20 lines plus "… and 5 more.".
    for (int i = 0; i < v.findings.size() && i < kFindingsShown; ++i)
        lines << v.findings[i].text;
    if (v.findings.size() > kFindingsShown)
        lines << tr("… and %1 more.").arg(v.findings.size() - kFindingsShown);
    m_status->setText(tr("Verified: %1").arg(Count(int(v.findings.size()), tr("finding"), tr("findings"))));
    MessageBox::show(lines.join(QLatin1Char('\n')), MessageBox::OkOnly | MessageBox::Exclamation);
}
