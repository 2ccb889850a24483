#pragma once

#include <QString>
#include <QStringList>

// "--print [QUEUE]": a queue's name may follow or not, which QCommandLineParser cannot say.
namespace PrintOption {

// `args` with each "--print" that no name follows (it is last, or another option comes
// next) written "--print=", so that the parser reads it as the default printer.
QStringList withOptionalValue(const QStringList& args);

// The queue that "--print" with `value` names: that one, or the default printer when
// `value` is empty. Empty, with `error` saying why, when there is no such printer.
QString queue(const QString& value, QString* error);

} // namespace PrintOption
