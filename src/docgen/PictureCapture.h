#pragma once

#include <QString>

inline constexpr const char* kCaptureProcedure = "in Fennrow.Form1.SaveDocAsJPG ";

// The picture file, in the temporary folder.
inline constexpr const char* kPictureFileName = "temp.bmp";

// Opens `inFile` in a new, invisible office instance, has it copy the document's text
// as a picture into the program's picture hand-over (never the system clipboard) and
// saves that picture as a BMP file "temp.bmp" in the temporary folder. Failures are
// reported, not thrown. Returns whether the picture file was written; when it was not,
// no file was written.
bool RunPictureCapture(const QString& inFile);
