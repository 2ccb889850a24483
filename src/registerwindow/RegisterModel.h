#pragma once

#include "register/NoticeRegister.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The register's notices as table rows: date, employee, ID, department, manager,
// infraction, warning level, status, expiry, file, file status. A file's status is looked up when its row is
// first shown (present, changed or missing by its size); a verification replaces it with the SHA-256's
// verdict.
class RegisterModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Date,
        Employee,
        Id,
        Department,
        Manager,
        Infraction,
        Level,
        Status,
        Expires,
        File,
        FileStatus,
        ColumnCount
    };

    explicit RegisterModel(QObject* parent = nullptr);

    void setRecords(QList<RegisterRecord> records);
    const QList<RegisterRecord>& records() const { return m_records; }
    const RegisterRecord& record(int row) const { return m_records[row]; }
    void setVerified(const QHash<qint64, NoticeRegister::FileStatus>& status);
    static QString statusText(NoticeRegister::FileStatus status);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString fileStatus(int row) const;

private:
    QList<RegisterRecord> m_records;
    mutable QHash<qint64, QString> m_status;
};
