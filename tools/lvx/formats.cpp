/*
 * Recognises a file by its first bytes and translates between stored numbers and the words and
 * colour notation shown to people. Detection compares the head tags first and then falls back on
 * the signatures of RIFF cursors and icon directories. The enumerations live in tables of names
 * read one way by NameOf and the other way by ValueOf, so the two directions cannot drift apart.
 * Nothing here keeps state between calls.
 */
#include "tools/lvx/formats.h"

#include <array>
#include <cctype>
#include <cstring>

#include "platform/codec/codec.h"

namespace lvx::tool {

namespace {

// A head shorter than the tag is no match, which also keeps head[i] within bounds. The tag's
// characters are cast to unsigned because tolower is undefined for negative values.
bool SameIgnoringCase(std::span<const uint8_t> head, const char* tag, size_t n) {
  if (head.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(head[i]) != std::tolower(static_cast<unsigned char>(tag[i]))) return false;
  return true;
}

bool Same(std::span<const uint8_t> head, const char* tag, size_t n) {
  return head.size() >= n && std::memcmp(head.data(), tag, n) == 0;
}

// Little-endian. The caller must make sure that at + 1 lies inside b, as nothing is checked here.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// The position in a table is the stored value, so "slideTop" is 3; reordering the names would
// change the meaning of existing files.
constexpr std::array<const char*, 6> kIconAnimations = {"none",     "fade",      "fadeColor",
                                                        "slideTop", "slideLeft", "slideCorner"};
constexpr std::array<const char*, 3> kAlignments = {"near", "center", "far"};
constexpr std::array<const char*, 6> kHints = {"systemDefault",     "singleBitPerPixelGridFit",
                                               "singleBitPerPixel", "antiAliasGridFit",
                                               "antiAlias",         "clearTypeGridFit"};
// The stored values of the reduced-motion setting: follow the desktop, on, off.
constexpr std::array<const char*, 3> kReducedMotions = {"desktop", "on", "off"};

template <size_t N>
std::optional<std::string> NameOf(const std::array<const char*, N>& names, int32_t value) {
  // For kAlignments, 2 gives "far", while 3 and -1 give nullopt.
  if (value < 0 || static_cast<size_t>(value) >= N) return std::nullopt;
  return std::string(names[static_cast<size_t>(value)]);
}

template <size_t N>
std::optional<int32_t> ValueOf(const std::array<const char*, N>& names, const std::string& name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int32_t>(i);
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TDetected DetectKind(std::span<const uint8_t> head) {
  struct TTag {
    const char* Text;
    size_t Size;
    TFileKind Kind;
  };
  static const TTag kTags[] = {{kFullTag, tags::TagSize(tags::kFullHead), TFileKind::FullSplash},
                               {kAnimTag, tags::TagSize(tags::kAnimation), TFileKind::Animation},
                               {kIconsTag, tags::TagSize(tags::kIconSet), TFileKind::IconSet}};
  // The exact comparisons all run before the loose ones, so a tag that matches byte for byte wins
  // over one that matches only without regard to case.
  for (const TTag& t : kTags)
    if (Same(head, t.Text, t.Size)) return {t.Kind, true};
  for (const TTag& t : kTags)
    if (SameIgnoringCase(head, t.Text, t.Size)) return {t.Kind, false};
  // The form type sits at bytes 8 to 11, behind the RIFF size, so a RIFF file of another kind is
  // not taken for a cursor.
  if (Same(head, "RIFF", 4) && head.size() >= 12 && std::memcmp(head.data() + 8, "ACON", 4) == 0)
    return {TFileKind::AnimatedCursor, true};
  // An icon directory starts with 0, then type 1 or 2, then the entry count. These few small
  // numbers are a weak signature, so they are tried last, and a count of 0 leaves the file
  // unknown.
  if (head.size() >= 6 && Le16(head, 0) == 0 && (Le16(head, 2) == 1 || Le16(head, 2) == 2) && Le16(head, 4) >= 1)
    return {TFileKind::StaticCursor, true};
  return {};
}

const char* KindTitle(TFileKind kind) {
  switch (kind) {
    case TFileKind::FullSplash:
      return "full splash file";
    case TFileKind::IconSet:
      return "icon set";
    case TFileKind::Animation:
      return "animation";
    case TFileKind::AnimatedCursor:
      return "animated cursor";
    case TFileKind::StaticCursor:
      return "cursor or icon";
    case TFileKind::Unknown:
      break;
  }
  return "unknown";
}

const char* KindName(TFileKind kind) {
  switch (kind) {
    case TFileKind::FullSplash:
      return "splash";
    case TFileKind::IconSet:
      return "icons";
    case TFileKind::Animation:
      return "animation";
    case TFileKind::AnimatedCursor:
    case TFileKind::StaticCursor:
      return "cursor";
    case TFileKind::Unknown:
      break;
  }
  return "unknown";
}

std::string PictureFormat(std::span<const uint8_t> b) {
  if (b.empty()) return "empty";
  const codec::TFormat* f = codec::Sniff(b);
  return f ? std::string(f->Name) : "unknown";
}

std::string PictureExtension(std::span<const uint8_t> bytes) {
  const codec::TFormat* f = codec::Sniff(bytes);
  return f ? std::string(f->Extension) : "bin";
}

std::string ArgbText(uint32_t argb) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "#";
  // Starts at the top four bits, so the result has eight digits, leading zeros included.
  for (int shift = 28; shift >= 0; shift -= 4) s += kHex[(argb >> shift) & 0xF];
  return s;
}

std::optional<uint32_t> ParseArgb(const std::string& text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  // Six digits leave the top byte 0: "#102030" has given 0x00102030 so far and becomes 0xFF102030
  // here.
  if (text.size() == 7) v |= 0xFF000000u;
  return v;
}

// Alpha and green stay, the other two bytes change places: stored 0xFF0000FF (red) becomes
// 0xFFFF0000.
uint32_t TextColorToArgb(uint32_t stored) {
  return (stored & 0xFF00FF00u) | ((stored & 0xFFu) << 16) | ((stored >> 16) & 0xFFu);
}

uint32_t ArgbToTextColor(uint32_t argb) { return TextColorToArgb(argb); }

std::optional<std::string> IconAnimationName(int32_t value) { return NameOf(kIconAnimations, value); }
std::optional<int32_t> IconAnimationValue(const std::string& name) { return ValueOf(kIconAnimations, name); }
std::optional<std::string> AlignmentName(int32_t value) { return NameOf(kAlignments, value); }
std::optional<int32_t> AlignmentValue(const std::string& name) { return ValueOf(kAlignments, name); }
std::optional<std::string> HintName(int32_t value) { return NameOf(kHints, value); }
std::optional<int32_t> HintValue(const std::string& name) { return ValueOf(kHints, name); }
std::optional<std::string> ReducedMotionName(int32_t value) { return NameOf(kReducedMotions, value); }
std::optional<int32_t> ReducedMotionValue(const std::string& name) { return ValueOf(kReducedMotions, name); }

std::optional<int32_t> FontStyleBit(const std::string& name) {
  if (name == "bold") return 1;
  if (name == "italic") return 2;
  if (name == "underline") return 4;
  if (name == "strikeout") return 8;
  return std::nullopt;
}

// Takes one bit at a time. 0 or a combination such as 3 gives nullptr, so a caller has to go
// through a style bit by bit.
const char* FontStyleBitName(int32_t bit) {
  switch (bit) {
    case 1:
      return "bold";
    case 2:
      return "italic";
    case 4:
      return "underline";
    case 8:
      return "strikeout";
    default:
      return nullptr;
  }
}

}  // namespace lvx::tool
