#include "cli/RowsMade.h"

#include "register/NoticeRecording.h"
#include "register/RegisterRecord.h"

#include <QFileInfo>

// What an interrupted run left waiting goes into the register first.
static QString FlushedRegister()
{
    NoticeRecording::flush(NoticeRecording::kPatienceMs);
    return NoticeRecording::registerPath();
}

RowsMade::RowsMade()
    : m_register(FlushedRegister())
{
}

bool RowsMade::holds(const QString& target, const QStringList& values)
{
    if (!QFileInfo(target).isFile() || !NoticeRecording::enabled() || !m_register.open(false))
        return false;
    // The notices of that employee: by ID, or by the whole name without one.
    const QString who = values.value(8).trimmed().isEmpty() ? values.value(0) : values.value(8);
    QList<RegisterRecord> records;
    if (who.trimmed().isEmpty()) {
        if (!m_register.list(NoticeRegister::Filter(), &records))
            return false;
    } else if (!m_register.matching(who, &records)) {
        return false;
    }
    const QString path = QFileInfo(target).absoluteFilePath();
    QString sha256; // read once, when a record names the file
    for (const RegisterRecord& r : records) {
        if (r.filePath != path || r.values != values.mid(0, RegisterRecord::kFieldCount))
            continue;
        if (sha256.isEmpty())
            sha256 = FileSha256(path);
        if (r.fileSha256 == sha256)
            return true;
    }
    return false;
}
