#pragma once

#include <QString>
#include <QStringList>

// One entry of the register: a notice that left the program, or the removal of notices
// (an erasure or a retention purge). Every entry carries the hash of its own content and
// the hash of the entry before it, so that an entry changed or removed outside the
// program breaks the chain where it happened.
struct RegisterRecord
{
    static constexpr int kFieldCount = 9;
    static inline const QString kNotice = QStringLiteral("notice");
    static inline const QString kRemoval = QStringLiteral("removal");
    static inline const QString kMark = QStringLiteral("mark");

    qint64 id = 0; // 1, 2, ... in the order of recording; gaps only where removed
    QString kind = kNotice;
    QString recordedUtc; // "2026-12-08T09:15:02.123Z"
    QString localDate; // "2026-12-08", the recorder's own day
    // The nine values in field order: employee name, manager, department, infraction,
    // improvement, consequences, job title, date, employee ID.
    QStringList values;
    QString filePath;
    QString fileFormat; // "doc", "pdf", ...
    qint64 fileSize = 0;
    QString fileSha256;
    QString templatePath; // empty: the built-in template
    QString templateSha256;
    QString signerFingerprint; // the SHA-256 of the certificate a PDF was signed with, "AB:CD:..."
    QString programVersion;
    QString login;
    QString host;
    // A removal's own content: how many entries it removed and why.
    qint64 removedCount = 0;
    QString removalReason;
    QString removedDigest; // the hash over the (id, previous hash, hash) of what it removed
    // A notice's warning: its level and offences (Discipline's keys, the offences
    // separated by spaces) and the day it lapses ("yyyy-MM-dd"). Empty in older records.
    QString level;
    QString offences;
    QString expiryDate;
    // A mark's own content: what became of the notice `markedId` and on which day, who
    // witnessed it, and the SHA-256 and the kept copy of a scanned signed notice.
    QString mark;
    qint64 markedId = 0;
    QString markDate;
    QString witness;
    QString copySha256;
    QString copyPath;
    QString previousHash;
    QString hash;
    // A random name given when the notice is recorded (or queued): sending a queued record
    // twice finds it already there. Empty in records of older versions.
    QString origin;
    // Not stored: a notice's status today (Discipline::status), as list() gives it.
    QString status;

    QString employeeName() const { return values.value(0); }
    QString employeeId() const { return values.value(8); }

    // The SHA-256 (hex) of everything above but `hash`, `origin` and the signer, previous
    // hash included: the hash of records written before the register had a key.
    QString contentHash() const;
    // The HMAC-SHA-256 (hex) under the register's key of the same content, `origin`, the
    // signer, the warning and the mark: without the key, a changed record cannot be given a
    // hash that passes.
    QString keyedHash(const QByteArray& key) const;
    // The SHA-256 (hex) of what the keyed hash covers, without a key: the hash of a register
    // that the engine keeps append-only (a server's), where no key is on the client.
    QString wholeHash() const;
};

// What is left of a removed entry: enough to keep the chain whole, nothing personal.
struct RemovedLink
{
    qint64 id = 0;
    QString previousHash;
    QString hash;
};

// The digest a removal stores over the links it left.
QString RemovedDigest(const QList<RemovedLink>& links);

// The key the register matches an employee's ID or name by: in Unicode's compatibility
// form, case folded, its spaces trimmed and collapsed, so that "ＥＭＰ-1" and "emp-1" match.
QString EmployeeKey(const QString& text);

// The SHA-256 (hex) of a file's bytes; empty when it cannot be read.
QString FileSha256(const QString& path);
