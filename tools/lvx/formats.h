#pragma once
// What lvx knows about the file formats it reads: recognising a file by its
// first bytes, the names of stored enumerations, and the colour notation of
// descriptions and reports. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/tags.h"

namespace lvx::tool {

enum class TFileKind { Unknown, FullSplash, IconSet, Animation, AnimatedCursor, StaticCursor };

// The format a file's first bytes name. A head tag that differs from one of
// ours only in letter case still names that format (the walkers report the
// tag itself); caseExact tells which it was.
struct TDetected {
  TFileKind Kind = TFileKind::Unknown;
  bool CaseExact = true;
};
TDetected DetectKind(std::span<const uint8_t> head);

// "full splash file", "icon set", "animation", "animated cursor", "cursor or icon".
const char* KindTitle(TFileKind kind);
// The short name used in JSON: "splash", "icons", "animation", "cursor", "cursor".
const char* KindName(TFileKind kind);

// The head tags, exactly as stored.
inline constexpr const char* kFullTag = tags::kFullHead;
inline constexpr const char* kIconsTag = tags::kIconSet;
inline constexpr const char* kAnimTag = tags::kAnimation;

// The picture format that bytes start with: "PNG", "JPEG", "GIF", "BMP",
// "ICO", "CUR", or "unknown" ("empty" for no bytes).
std::string PictureFormat(std::span<const uint8_t> bytes);
// The file name extension for that format ("png", "jpg", ..., "bin").
std::string PictureExtension(std::span<const uint8_t> bytes);

// Colours in descriptions and reports are "#AARRGGBB" as drawn (alpha, then
// red, green, blue). "#RRGGBB" reads as opaque.
std::string ArgbText(uint32_t argb);
std::optional<uint32_t> ParseArgb(const std::string& text);
// A text item's stored colour keeps red in the low byte and blue in bits
// 16-23; drawing exchanges the two. These convert between the two layouts
// (the exchange is its own inverse).
uint32_t TextColorToArgb(uint32_t stored);
uint32_t ArgbToTextColor(uint32_t argb);

// Names of stored enumerations; nullopt for a value or name outside them.
std::optional<std::string> IconAnimationName(int32_t value);
std::optional<int32_t> IconAnimationValue(const std::string& name);
std::optional<std::string> AlignmentName(int32_t value);
std::optional<int32_t> AlignmentValue(const std::string& name);
std::optional<std::string> HintName(int32_t value);
std::optional<int32_t> HintValue(const std::string& name);
// The reduced-motion setting: "desktop" 0, "on" 1, "off" 2.
std::optional<std::string> ReducedMotionName(int32_t value);
std::optional<int32_t> ReducedMotionValue(const std::string& name);
// Font style bits by name: "bold" 1, "italic" 2, "underline" 4, "strikeout" 8.
std::optional<int32_t> FontStyleBit(const std::string& name);
const char* FontStyleBitName(int32_t bit);

}  // namespace lvx::tool
