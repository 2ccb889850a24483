/*
 * Holds the register's rows as a flat Qt table behind the window's sort proxy, with one row per
 * RegisterRecord and one column per Column value. File-status text is kept per record id in a
 * mutable cache. fileStatus fills the cache lazily from each file's size, setVerified overwrites
 * entries with verification verdicts, and setRecords empties it whenever a new row list arrives.
 */
#include "registerwindow/RegisterModel.h"

#include "core/Discipline.h"

#include <QFileInfo>

RegisterModel::RegisterModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Resetting the model around the swap makes attached views and the proxy drop every index.
// Clearing the cache means each reload loses earlier verdicts, so rows fall back to the size
// check.
void RegisterModel::setRecords(QList<RegisterRecord> records)
{
    beginResetModel();
    m_records = std::move(records);
    m_status.clear();
    endResetModel();
}

// Ids that have no shown row are still stored. One dataChanged signal covering the whole status
// column refreshes every row, since verdicts can touch any of them.
void RegisterModel::setVerified(const QHash<qint64, NoticeRegister::FileStatus>& status)
{
    for (auto it = status.begin(); it != status.end(); ++it)
        m_status.insert(it.key(), statusText(it.value()));
    if (!m_records.isEmpty())
        emit dataChanged(index(0, FileStatus), index(int(m_records.size()) - 1, FileStatus));
}

QString RegisterModel::statusText(NoticeRegister::FileStatus status)
{
    switch (status) {
    case NoticeRegister::FileStatus::Unchanged:
        return tr("unchanged");
    case NoticeRegister::FileStatus::Changed:
        return tr("changed");
    case NoticeRegister::FileStatus::Missing:
        return tr("missing");
    case NoticeRegister::FileStatus::Superseded:
        return tr("replaced by a later notice");
    case NoticeRegister::FileStatus::Unreadable:
        return tr("unreadable");
    }
    // Reached only for a value outside the listed enumerators, which yields an empty text.
    return {};
}

int RegisterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RegisterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The first lookup reads the file's metadata and caches the answer, so later changes on disk show
// only after setRecords or setVerified. For example, a record with fileSize 2048 whose file now
// holds 2000 bytes reads "changed".
QString RegisterModel::fileStatus(int row) const
{
    const RegisterRecord& r = m_records[row];
    auto it = m_status.find(r.id);
    if (it == m_status.end()) {
        const QFileInfo info(r.filePath);
        const QString status = !info.exists() ? tr("missing")
            : info.size() != r.fileSize       ? tr("changed")
                                              : tr("present");
        it = m_status.insert(r.id, status);
    }
    return *it;
}

QVariant RegisterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const RegisterRecord& r = m_records[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Date:
            return r.localDate;
        case Employee:
            // simplified collapses line breaks and runs of spaces, so multi-line fields stay on
            // one table line.
            return r.employeeName().simplified();
        case Id:
            return r.employeeId().simplified();
        case Department:
            // QList::value gives an empty string when the record has fewer values than the index
            // asks for.
            return r.values.value(2).simplified();
        case Manager:
            return r.values.value(1).simplified();
        case Infraction:
            return r.values.value(3).simplified();
        case Level:
            return Discipline::levelCaption(r.level);
        case Status:
            return r.status;
        case Expires:
            return NoticeRegister::expiryOf(r).toString(Qt::ISODate);
        case File:
            return r.filePath;
        case FileStatus:
            return fileStatus(index.row());
        default:
            return {};
        }
    }
    // The file column's tooltip repeats the full path, which the window may cut off, since it caps
    // columns at 320 pixels.
    if (role == Qt::ToolTipRole && index.column() == File)
        return r.filePath;
    return {};
}

QVariant RegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Date:
        return tr("Date");
    case Employee:
        return tr("Employee");
    case Id:
        return tr("ID");
    case Department:
        return tr("Department");
    case Manager:
        return tr("Manager");
    case Infraction:
        return tr("Infraction");
    case Level:
        return tr("Level");
    case Status:
        return tr("Status");
    case Expires:
        return tr("Expires");
    case File:
        return tr("File");
    case FileStatus:
        return tr("File status");
    default:
        return {};
    }
}
