#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Helpers for tests that drive a real office.
namespace OfficeTest {

// Text of a Word 97 document as an independent reader sees it (antiword).
QString documentText(const QString& path);

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);

// A member of a zip archive (unzip -p), as UTF-8 text.
QString unzipped(const QString& archive, const QString& member);

// The character data of an XML part, tags dropped and entities read.
QString xmlText(QString xml);

// True when the file is an OLE compound file (the container of Word 97 documents).
bool isCompoundFile(const QString& path);

// Whether the process is still running (not a zombie).
bool processAlive(qint64 pid);

// Waits up to `ms` for every process to end; returns the ones still alive.
std::vector<qint64> survivors(const std::vector<qint64>& pids, int ms = 5000);

// Process ids of office processes ("soffice.bin") whose parent chain leads to `ancestor`
// (to us by default).
std::vector<qint64> officeProcessesOf(qint64 ancestor);
std::vector<qint64> ourOfficeProcesses();

// The temporary folder (TMPDIR) that an office process was started with.
QStringList tempFoldersOf(qint64 pid);

} // namespace OfficeTest
