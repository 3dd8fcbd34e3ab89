/*
 * Answers questions about the C library's current locale, asked anew at each call, so a later
 * setlocale() takes effect at once.
 */
#include "Locale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <strings.h>

namespace Locale {

bool IsDBCSLeadByte(unsigned char byte)
{
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr)
        return false;
    for (const char* sjis : {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
        // The gap between the ranges holds Shift-JIS's single-byte katakana: 0xB1 gives false here
        // but true under GBK.
        if (strcasecmp(codeset, sjis) == 0)
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }
    for (const char* dbcs : {"GBK", "CP936", "BIG5", "BIG5-HKSCS", "CP950", "CP949", "UHC"}) {
        if (strcasecmp(codeset, dbcs) == 0)
            return byte >= 0x81 && byte <= 0xFE;
    }
    return false;
}

std::string decimalSeparator()
{
    const lconv* conv = localeconv();
    if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0')
        return ".";
    return conv->decimal_point;
}

} // namespace Locale
