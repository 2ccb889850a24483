#pragma once

#include "register/NoticeRegister.h"

#include <QString>
#include <QStringList>

// What an earlier run of a batch made, by the register's records: for --resume. Holds the
// register open while it lives.
class RowsMade
{
public:
    RowsMade();

    // Whether the file `target` is a notice the register records as made from `values` and
    // still holds the bytes recorded. False when the register cannot tell (none, unreadable).
    bool holds(const QString& target, const QStringList& values);

private:
    NoticeRegister m_register;
};
