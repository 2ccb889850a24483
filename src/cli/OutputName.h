#pragma once

#include <QString>

// The file name of the notice of data row `row` (1-based): the number zero-padded to at
// least three digits and to the width of `lastRow` (so that a listing sorts them), a hyphen
// and the employee's name reduced to letters with their combining marks, digits and
// hyphens (spaces become hyphens), then "." and `extension`. An empty reduced name gives
// the number alone. The row number keeps the names of one run apart, and no name can
// leave its folder: it holds no separator and never starts with a dot.
QString NoticeFileName(int row, const QString& employeeName, const QString& extension, int lastRow = 0);
