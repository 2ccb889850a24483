#pragma once

#include <QString>

// Whether a written file is whole, as its format tells: an office or a disk can answer
// success for a file cut short. Each returns empty when the file is whole, else what is
// wrong with it in words ("the file is incomplete (23040 bytes were written)").
namespace FormatCheck {

// An OLE compound file (Word 97): every sector that its allocation table uses lies within
// the file, and it holds a Word document stream.
QString incompleteCompoundFile(const QString& path);

// A zip (.docx, .odt): its central directory is there, every entry's local header is where
// the directory says, and every entry unpacks to its size and checksum.
QString incompleteZip(const QString& path);

// A PDF: it ends with "%%EOF" after "startxref" and an offset that points at its
// cross-reference (a table or a stream).
QString incompletePdf(const QString& path);

// An RTF: it starts with "{\rtf" and its groups close, the last at the end.
QString incompleteRtf(const QString& path);

// The check for the format of `path`'s extension (any letter case): .doc and .dot as
// compound files, .docx and .odt as zips, .pdf, .rtf; any other name only must not be
// empty.
QString incompleteFile(const QString& path);

} // namespace FormatCheck
