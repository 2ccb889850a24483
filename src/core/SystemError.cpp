/*
 * Gets strerror's message for an errno value, decoded as local 8-bit text.
 */
#include "core/SystemError.h"

#include <cstring>

QString SystemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
