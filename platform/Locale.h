#pragma once

#include <string>

// Facts of the active locale that the program's text rules depend on.
namespace Locale {

// True when `byte` starts a two-byte character in the active code set
// (Shift-JIS, GBK, Big5, UHC). Never true for UTF-8 or single-byte code sets.
bool IsDBCSLeadByte(unsigned char byte);

// The decimal separator of LC_NUMERIC ("." in the C locale).
std::string decimalSeparator();

} // namespace Locale
