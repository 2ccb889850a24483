/*
 * Turns a register record into hex SHA-256 digests by feeding it as length-prefixed parts.
 * AddContent supplies the fields all three hashes share, behind a label that differs per hash.
 * AddRest adds the origin, signer, warning and mark for the keyed and whole hashes. Any change to
 * the order, labels or prefixes changes every hash, so records already stored would no longer
 * verify.
 */
#include "register/RegisterRecord.h"

#include "core/FileOps.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace {

// Each part with its length in front: no two different records read alike.
template <class Hash> void AddPart(Hash& hash, const QString& text)
{
    // The prefix counts UTF-8 bytes, not characters: the parts "ab","c" feed "2:ab1:c", while
    // "a","bc" feed "1:a2:bc".
    const QByteArray bytes = text.toUtf8();
    hash.addData(QByteArray::number(bytes.size()) + ':');
    hash.addData(bytes);
}

template <class Hash> void AddContent(Hash& h, const RegisterRecord& r, const QString& version)
{
    // The label goes in first, so the three hashes of one record differ even where they cover the
    // same fields.
    AddPart(h, version);
    AddPart(h, QString::number(r.id));
    AddPart(h, r.kind);
    AddPart(h, r.recordedUtc);
    AddPart(h, r.localDate);
    // values.value(i) gives an empty string past the list's end, so a record with fewer than nine
    // values hashes as if the rest were empty.
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        AddPart(h, r.values.value(i));
    AddPart(h, r.filePath);
    AddPart(h, r.fileFormat);
    AddPart(h, QString::number(r.fileSize));
    AddPart(h, r.fileSha256);
    AddPart(h, r.templatePath);
    AddPart(h, r.templateSha256);
    AddPart(h, r.programVersion);
    AddPart(h, r.login);
    AddPart(h, r.host);
    AddPart(h, QString::number(r.removedCount));
    AddPart(h, r.removalReason);
    AddPart(h, r.removedDigest);
    AddPart(h, r.previousHash);
}

} // namespace

// Everything the keyed and the whole hash cover beyond the content.
template <class Hash> static void AddRest(Hash& h, const RegisterRecord& r)
{
    AddPart(h, r.origin);
    // Only when signed: records from before the signer was kept hash as they did.
    if (!r.signerFingerprint.isEmpty())
        AddPart(h, r.signerFingerprint);
    // Likewise the warning and the mark, each behind a name of its own.
    if (!r.level.isEmpty() || !r.offences.isEmpty() || !r.expiryDate.isEmpty()) {
        AddPart(h, QStringLiteral("warning"));
        AddPart(h, r.level);
        AddPart(h, r.offences);
        AddPart(h, r.expiryDate);
    }
    if (!r.mark.isEmpty()) {
        AddPart(h, QStringLiteral("mark"));
        AddPart(h, r.mark);
        AddPart(h, QString::number(r.markedId));
        AddPart(h, r.markDate);
        AddPart(h, r.witness);
        AddPart(h, r.copySha256);
        AddPart(h, r.copyPath);
    }
}

QString RegisterRecord::keyedHash(const QByteArray& key) const
{
    QMessageAuthenticationCode h(QCryptographicHash::Sha256, key);
    AddContent(h, *this, QStringLiteral("brindlemark-register-2"));
    AddRest(h, *this);
    return QString::fromLatin1(h.result().toHex());
}

QString RegisterRecord::wholeHash() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    AddContent(h, *this, QStringLiteral("brindlemark-register-3"));
    AddRest(h, *this);
    return QString::fromLatin1(h.result().toHex());
}

QString RegisterRecord::contentHash() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    AddContent(h, *this, QStringLiteral("brindlemark-register-1"));
    return QString::fromLatin1(h.result().toHex());
}

QString RemovedDigest(const QList<RemovedLink>& links)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const RemovedLink& l : links) {
        // The links go in the list's own order, so the caller's order is part of the digest.
        AddPart(h, QString::number(l.id));
        AddPart(h, l.previousHash);
        AddPart(h, l.hash);
    }
    return QString::fromLatin1(h.result().toHex());
}

// The text is put in NFKC form, then trimmed with inner whitespace runs collapsed to one space,
// then case folded: "  Ann   LEE " becomes "ann lee".
QString EmployeeKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC).simplified().toCaseFolded();
}

QString FileSha256(const QString& path)
{
    return QString::fromLatin1(FileOps::Sha256(path).toHex());
}
