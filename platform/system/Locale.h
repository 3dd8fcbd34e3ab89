// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Facts of the active locale that the program's text rules depend on.
namespace Locale {

// The decimal separator of LC_NUMERIC ("." in the C locale).
std::string decimalSeparator();

} // namespace Locale
