#include "register/RegisterRecord.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// Each part with its length in front: no two different records read alike.
void AddPart(QCryptographicHash& hash, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    hash.addData(QByteArray::number(bytes.size()) + ':');
    hash.addData(bytes);
}

} // namespace

QString RegisterRecord::contentHash() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    AddPart(h, QStringLiteral("brindlemark-register-1"));
    AddPart(h, QString::number(id));
    AddPart(h, kind);
    AddPart(h, recordedUtc);
    AddPart(h, localDate);
    for (int i = 0; i < kFieldCount; ++i)
        AddPart(h, values.value(i));
    AddPart(h, filePath);
    AddPart(h, fileFormat);
    AddPart(h, QString::number(fileSize));
    AddPart(h, fileSha256);
    AddPart(h, templatePath);
    AddPart(h, templateSha256);
    AddPart(h, programVersion);
    AddPart(h, login);
    AddPart(h, host);
    AddPart(h, QString::number(removedCount));
    AddPart(h, removalReason);
    AddPart(h, removedDigest);
    AddPart(h, previousHash);
    return QString::fromLatin1(h.result().toHex());
}

QString RemovedDigest(const QList<RemovedLink>& links)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const RemovedLink& l : links) {
        AddPart(h, QString::number(l.id));
        AddPart(h, l.previousHash);
        AddPart(h, l.hash);
    }
    return QString::fromLatin1(h.result().toHex());
}

QString EmployeeKey(const QString& text)
{
    return text.trimmed().toCaseFolded();
}

QString FileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&file))
        return {};
    return QString::fromLatin1(h.result().toHex());
}
