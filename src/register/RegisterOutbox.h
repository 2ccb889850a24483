#pragma once

#include "register/RegisterRecord.h"

#include <QList>
#include <QString>

#include <functional>

class NoticeRegister;

// Records waiting for their register, in the order they were made: one JSON line each in a
// file of the user's alone ($XDG_DATA_HOME/brindlemark/outbox/, one file per register),
// changed only under a lock that every program of ours takes.
//
// A notice is entered here before it is placed (pending, with the program's process id)
// and leaves when the register has taken its record, so that no placed notice is ever
// without its record or its entry. A pending entry whose program has ended is sent when
// its file is there and newer than the entry, and dropped when it is not: that notice was
// never placed.
class RegisterOutbox
{
public:
    explicit RegisterOutbox(const QString& registerLocation);

    QString path() const { return m_path; }
    // Makes its folder while it can be made, so that a register whose own folder later
    // turns read-only still has somewhere to keep records.
    void prepare() const;

    // Enters `record` (named by its origin) as pending, or, when `placed`, as waiting.
    bool add(const RegisterRecord& record, bool placed, QString* error);

    // Sends what may be sent, in order, into `reg`, each record once, and removes it.
    // `placed`: the record of the notice this program has just placed, replacing its pending
    // entry. Returns how many wait afterwards, or -1 when the outbox cannot be read.
    // `sent` (when given) says whether `placed` reached the register.
    int send(NoticeRegister& reg, const RegisterRecord* placed = nullptr, bool* sent = nullptr);

    // How many records wait.
    int count() const;

    // Removes the entries `matches` chooses (an erasure reaches here too); their count.
    int remove(const std::function<bool(const RegisterRecord&)>& matches);

private:
    struct Entry
    {
        RegisterRecord record;
        bool placed = true;
        qint64 pid = 0;
    };
    QList<Entry> read() const;
    bool write(const QList<Entry>& entries, QString* error);
    bool deliverable(Entry& entry) const;

    QString m_path;
};
