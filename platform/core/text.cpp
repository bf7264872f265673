/*
 * Converts strings between UTF-8, UTF-16 and a process-wide 8-bit code page. The UTF-8 pair is
 * coded by hand and keeps no state, while the 8-bit pair goes through iconv under the current code
 * page name. That name sits behind a mutex and is copied once at the start of each conversion, so
 * a change made meanwhile takes effect from the next one. Bad input is replaced, not reported.
 */
#include "platform/core/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace lvx {

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough in one go: no sequence yields more UTF-16 units than it has bytes, the longest turning
  // four bytes into two units.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    if (i + len > s.size()) { out.push_back(0xFFFD); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point each length may carry, indexed by len. This rejects overlong forms: C0
    // 80 decodes to 0, below 0x80.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // After a bad continuation byte only the lead is skipped, so the next byte gets its own
      // turn: C3 41 gives U+FFFD and then 'A'.
      i += ok ? len : 1;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate counts only with a low one right behind it; any other surrogate becomes
    // U+FFFD in the next branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {
std::mutex gCodePageLock;
std::string& CodePageRef() {
  static std::string cp = [] {
    // Read once, on the first use in the process; an empty value counts as unset.
    const char* env = std::getenv("LVX_ANSI_CODEPAGE");
    return std::string(env && *env ? env : "CP1251");
  }();
  return cp;
}

// Converts with iconv; an unconvertible input unit (of inUnit bytes) becomes `replacement`.
std::string Convert(const char* from, const char* to, const char* in, size_t inLen, size_t inUnit,
                    const std::string& replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  char buf[1024];
  char* src = const_cast<char*>(in);
  size_t left = inLen;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof(buf);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // Output made before an error is kept. iconv has already moved src and left past the input it
    // covers, so after E2BIG the loop just goes on with an empty buffer.
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one input unit (a surrogate pair counts as two units
      // of which the second is skipped on the next round) and write the replacement.
      size_t skip = inUnit <= left ? inUnit : left;
      src += skip;
      left -= skip;
      out += replacement;
    }
  }
  iconv_close(cd);
  return out;
}
}  // namespace

std::string AnsiCodePage() {
  std::lock_guard<std::mutex> g(gCodePageLock);
  return CodePageRef();
}

void SetAnsiCodePage(const std::string& iconvName) {
  std::lock_guard<std::mutex> g(gCodePageLock);
  CodePageRef() = iconvName;
}

std::string UnicodeToAnsi(std::u16string_view s) {
  std::string out;
  std::string cp = AnsiCodePage();
  // Convert unit by unit so that every UTF-16 unit maps to exactly one byte.
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u[2] = {s[i], 0};
    size_t n = 1;
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size()) {
      u[1] = s[i + 1];
      n = 2;
      ++i;
    }
    std::string b = Convert("UTF-16LE", cp.c_str(), reinterpret_cast<const char*>(u), n * 2, n * 2, "?");
    // A result of several bytes, or none because iconv_open failed, also becomes one '?'.
    out += b.size() == 1 ? b : std::string("?");
  }
  return out;
}

std::u16string AnsiToUnicode(std::string_view s) {
  std::string cp = AnsiCodePage();
  // The replacement is U+FFFD in little-endian bytes, so raw stays a row of two-byte units.
  std::string raw = Convert(cp.c_str(), "UTF-16LE", s.data(), s.size(), 1, std::string("\xFD\xFF", 2));
  std::u16string out(raw.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                   (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  return out;
}

}  // namespace lvx
