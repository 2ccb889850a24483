#pragma once

#include <QString>

// Where the office is installed: the folder that holds soffice.bin and fundamentalrc.
class OfficeLocation
{
public:
    // UNO_PATH when set (the office's program folder), else the distribution's office,
    // else the newest office under /opt. Throws StepError when none is found.
    static QString programFolder();
};
