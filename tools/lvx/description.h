#pragma once
// The JSON description `lvx build` reads and `lvx extract` writes: every
// stored setting of a full splash file, an icon set, an animation or a cursor,
// with its pictures named by path (relative to the description's folder).
// tools/lvx/schema/description.schema.json is its schema; docs/lvx.md shows it
// by example.
//
// Conventions: colours are "#AARRGGBB" as drawn (a text item's stored colour
// layout is converted on the way in and out); enumerations go by name; a
// field that is left out takes the library's default, except that a text item
// and a bar that are described at all default to visible. Unknown fields are
// errors, so a misspelt name never goes unnoticed ("comment" is allowed
// anywhere, "$schema" at the top).
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/formats.h"
#include "lists/text_items.h"
#include "platform/window/cursor_file_p.h"
#include "splash/lumivex.h"
#include "tools/lvx/info_report.h"

namespace lvx::tool {

enum class TDescriptionKind { Splash, Icons, Animation, Cursor };

// A picture a description names: a path, or none for a picture that failed to
// decode (it is stored with length 0, as the writer stores such a picture).
struct TPictureRef {
  std::optional<std::string> Path;
  std::string Pointer;  // where the reference stands, for messages
};

struct TAnimationDescription {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t DelayBetweenImages = 1;
  int32_t DelayBetweenPassage = 0;
  bool Visible = true;
  // The frame index the writer stores (readers ignore it and start at 0).
  int32_t FrameIndex = 0;
  std::vector<TPictureRef> Frames;
};

struct TIconsDescription {
  bool Visible = true;
  int32_t FullPaintPercent = 100;
  int32_t Animation = iaNone;  // a TIconAnimation, or any byte value as stored
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Space = 0;
  int32_t Step = 0;
  std::vector<TPictureRef> Pictures;
};

struct TBackgroundDescription {
  // A picture; without one, a transparent background of Width x Height at Resolution dpi.
  std::optional<TPictureRef> Picture;
  bool Blank = false;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Resolution = 96;
};

struct TSplashDescription {
  TBackgroundDescription Background;
  bool ShowTaskbarButton = false;
  std::u16string Caption;
  bool TopMost = false;
  int32_t FadeSpeed = 7;
  int32_t TimerInterval = 100;
  bool ClosingAllow = true;
  // Show policy, stall watchdog, learned progress and reduced motion; kept in
  // the file only when one differs from its default.
  formats::TDesktopRecord Desktop;
  TProgressBarInfo Bar;
  int32_t Sections = 1;
  std::vector<TTextItemValues> Texts;
  std::optional<TIconsDescription> Icons;
  std::vector<TAnimationDescription> Animations;
};

struct TCursorDescription {
  bool Animated = true;  // an .ani; otherwise a .cur with one entry per frame
  int32_t HotX = 0;
  int32_t HotY = 0;
  uint32_t Jiffies = 6;            // per frame, when Steps is empty
  std::vector<TCursorStep> Steps;  // frame and jiffies per step, when not simply in order
  TCurEncoding Encoding = TCurEncoding::Bmp32;
  std::vector<TPictureRef> Frames;
};

struct TDescription {
  TDescriptionKind Kind = TDescriptionKind::Splash;
  TSplashDescription Splash;        // kind splash
  TIconsDescription Icons;          // kind icons: Pictures only
  TAnimationDescription Animation;  // kind animation
  TCursorDescription Cursor;        // kind cursor
};

// Bounds that keep a hostile description from asking for absurd amounts of
// memory before any picture is read.
struct TDescriptionLimits {
  int32_t MaxSide = 16384;
  int64_t MaxPixels = int64_t{1} << 26;
  size_t MaxPictures = 100000;
};

// A description or timeline that cannot be read: where (a JSON pointer, or a
// byte offset for text that is no JSON) and why.
class TJsonInputError : public std::runtime_error {
 public:
  TJsonInputError(std::string where, const std::string& message, std::optional<int64_t> offset = std::nullopt)
      : std::runtime_error(message), FWhere(std::move(where)), FOffset(offset) {}
  const std::string& Where() const { return FWhere; }
  std::optional<int64_t> Offset() const { return FOffset; }

 private:
  std::string FWhere;
  std::optional<int64_t> FOffset;
};

// Text that is no JSON raises TJsonInputError with the byte offset.
TJson ParseJsonText(std::string_view text);

TDescription ParseDescription(const TJson& json, const TDescriptionLimits& limits = {});
TDescription ParseDescriptionText(std::string_view text, const TDescriptionLimits& limits = {});
// Every field written out, so the description documents the file completely.
TJson DescriptionToJson(const TDescription& description);

// JSON text for people: two-space indents, and short lists of plain values
// (a box, a colour list) kept on one line.
std::string PrettyJson(const TJson& json);

// Every picture the description names, in the order the builder reads them.
std::vector<const TPictureRef*> PictureRefs(const TDescription& description);

}  // namespace lvx::tool
