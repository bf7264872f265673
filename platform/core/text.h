#pragma once
// Text conversions: UTF-8 <-> UTF-16 for the model's wide strings, and the 8-bit
// "ANSI code page" form of the older build of the library.

#include <string>
#include <string_view>

namespace lvx {

// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// The process-wide 8-bit code page, an iconv name. Default: "CP1251", or the
// value of the environment variable LVX_ANSI_CODEPAGE when it is set. Thread-safe.
std::string AnsiCodePage();
void SetAnsiCodePage(const std::string& iconvName);

// Characters the code page lacks become '?'; one byte per character.
std::string UnicodeToAnsi(std::u16string_view s);
std::u16string AnsiToUnicode(std::string_view s);

}  // namespace lvx
