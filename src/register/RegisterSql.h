#pragma once

#include "register/RegisterRecord.h"

#include <QString>

class QSqlQuery;

// The register's columns and how a record is read from and bound into them: the same SQL
// for every store.
namespace RegisterSql {

// The schema, one numbered list of statements per release that changed it.
const QList<QStringList>& migrations();

// Every column a record is read from, in ReadRecord()'s order.
extern const QString kColumns;
// What a table of records shows, in ReadSummary()'s order.
extern const QString kSummaryColumns;
// The columns derived from a record's values, by which it is found.
extern const QString kKeyColumns;

RegisterRecord readRecord(const QSqlQuery& q);
RegisterRecord readSummary(const QSqlQuery& q);

// "INSERT INTO register_entry (...) VALUES (...)" with a place for every column and key.
QString insertStatement();
void bindRecord(QSqlQuery& q, const RegisterRecord& record);

// The derived columns of `record`: employee_key, employee_search, name_key.
QStringList keys(const RegisterRecord& record);

// `text` for a LIKE pattern with '\' as escape.
QString escaped(const QString& text);

} // namespace RegisterSql
