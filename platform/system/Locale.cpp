// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/Locale.h"

#include <clocale>

namespace Locale {

// Returns the C library's current decimal separator, which may be several bytes long, or "."
// without one.
std::string decimalSeparator()
{
    const lconv* conv = localeconv();
    if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0')
        return ".";
    return conv->decimal_point;
}

} // namespace Locale
