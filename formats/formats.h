#pragma once
// The library's three container formats, read and written in one place: the
// icon set, the animation stream and the full splash file. Readers produce
// plain values (records of plain fields and the pictures decoded as they are
// read); writers consume them. Neither shows anything: a reader raises, and
// where a list inside a file is read around (an embedded list with a wrong
// tag), it hands the error to its caller's OnSkipped and goes on. Which of
// those a person sees, and how, is the caller's decision.
//
// Every reader treats its input as hostile: a length or count is checked
// against the bytes left before anything is allocated for it, so no stream is
// read past its end.
//
// Layouts (little-endian throughout):
//   icon set: "LVXIcons", then entries up to the end: a 64-bit length L and L
//     bytes of picture (PNG as written; L = 0 for a picture that failed to
//     encode).
//   animation: "LVXAnimation", the frame index, PositionLeft, PositionTop,
//     DelayBetweenImages, DelayBetweenPassage (32-bit each), "Visible" and one
//     byte (optional on reading), a 64-bit length L and L bytes of icon set
//     (the frames).
//   full splash file: see full_file.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/guid.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"

namespace lvx::formats {

struct TReadOptions {
  // An embedded list whose tag is wrong (the icon block of a full splash file,
  // an animation in it, an animation's frames block) is read around: called
  // with the error while the block's read context is current, then reading
  // goes on with the list left empty. Unset, nothing hears of it.
  std::function<void(const EUnknownFormat&)> OnSkipped;
};

// ---- icon set ----

struct TIconSet {
  // In file order; an entry that does not decode is a picture that failed to
  // decode (never null).
  std::vector<std::unique_ptr<TGPImage>> Pictures;
};

// Reads the tag at stream's position; raises EUnknownFormat("Icons") on a
// mismatch or when fewer bytes are left (those bytes are consumed).
void ReadIconSetTag(TStream& stream);
// Reads the entries after the tag up to the end of stream, appending each
// picture to into as it is decoded. Raises EReadError at a broken entry; the
// pictures before it stay in into.
void ReadIconSetEntries(TStream& stream, TIconSet& into);
// The tag at stream's position, then each entry appended at stream's end.
void WriteIconSet(TStream& stream, std::span<const std::unique_ptr<TGPImage>> pictures, const TGUID& encoder);

// ---- animation stream ----

struct TAnimation {
  int32_t FrameIndex = 0;  // the writer's current frame; readers do not restore it
  int32_t PositionLeft = 0;
  int32_t PositionTop = 0;
  int32_t DelayBetweenImages = 0;
  int32_t DelayBetweenPassage = 0;
  // Absent in older streams, which keep the reader's own value.
  std::optional<bool> Visible;
  // Set once the whole header is read; a stream that breaks later still has
  // its header (and the frames before the break) here.
  bool HeaderRead = false;
  TIconSet Frames;
};

// Reads the tag at stream's position; raises EUnknownFormat("Animation") on a
// mismatch or when fewer bytes are left (those bytes are consumed).
void ReadAnimationTag(TStream& stream);
// Reads the rest of the stream into into: the header (raising EReadError, with
// into untouched, when the stream ends inside it), then the frames block
// (EReadError when its length is negative or runs past the end). A frames
// block with a wrong tag goes to options.OnSkipped and leaves no frames.
void ReadAnimationBody(TStream& stream, TAnimation& into, const TReadOptions& options = {});
// Tag, header (Visible always, true when absent) and the frames block at
// stream's end; the frames come already written as an icon set.
void WriteAnimation(TStream& stream, const TAnimation& header, std::span<const uint8_t> framesBlock);

// ---- collect mode ----
//
// The walks below read the same containers with the same code as the readers
// above, for a report rather than for use: every problem is reported with its
// offset in the whole file, together with what a reader merely steps over
// (warnings). A problem the library's reader fails on is structural: it ends
// the walk of the container it lies in (TStop); a block whose length is known
// is left and the walk goes on after it.

enum class TSeverity { Error, Warning };

struct TProblem {
  int64_t Offset = 0;
  TSeverity Severity = TSeverity::Error;
  // The library's own reader fails on it (rather than reading around it).
  bool Structural = false;
  std::string Message;
};

class TProblemSink {
 public:
  virtual ~TProblemSink() = default;
  virtual void Report(TProblem problem) = 0;
};

// Ends the walk of the container a structural problem lies in.
struct TStop {};

// A picture met by a walk: its bytes, the offset of its first byte in the
// file and the name problems give it ("the icon set picture 3").
using TPictureHook = std::function<void(std::span<const uint8_t> bytes, int64_t offset, const std::string& what)>;

// Walks the icon set in bytes, which start at offset base of the file; what
// names it in messages. embedded: it is a block inside another file, whose
// reader ignores a tag in other letter case (a whole file's reader refuses
// it; the walk goes on in both cases). Raises TStop at a structural problem.
void WalkIconSet(std::span<const uint8_t> bytes, int64_t base, const std::string& what, bool embedded,
                 TProblemSink& problems, const TPictureHook& picture);

// An animation as far as a walk read it.
struct TAnimationWalk {
  // How many of FrameIndex, PositionLeft, PositionTop, DelayBetweenImages,
  // DelayBetweenPassage and the optional Visible field were read (a walk may
  // stop inside the header).
  int FieldsRead = 0;
  // Every header field, the Visible field and the frames block length read.
  bool HeaderRead = false;
  TAnimation Header;
  int64_t FramesBlockOffset = 0;  // of its first byte
  int64_t FramesBlockLength = 0;
};

// Walks the animation stream in bytes, which start at offset base of the
// file, into into; begin is called once the header is read, before the
// frames are walked (when the walk gets that far). Frames go to frame; the
// walk of a broken frames block ends there without ending the animation's.
// Raises TStop at a structural problem of the animation itself.
void WalkAnimation(std::span<const uint8_t> bytes, int64_t base, const std::string& what, TProblemSink& problems,
                   TAnimationWalk& into, const std::function<void()>& begin, const TPictureHook& frame);

// Tag bytes as text, anything unprintable shown as a dot.
std::string ShownTag(std::span<const uint8_t> bytes);
// Bytes as space-separated hexadecimal pairs ("4C 56 58").
std::string HexBytes(std::span<const uint8_t> bytes);

// ---- full splash file ----

struct TWindowRecord {
  bool ShowTaskbarButton = false;
  std::u16string Caption;
  bool TopMost = false;
  int32_t FadeSpeed = 0;
  int32_t TimerInterval = 0;
  // Absent in older files.
  std::optional<bool> ClosingAllow;
};

struct TBarRecord {
  bool Visible = false;
  bool BorderVisible = true;
  TGPRect Box{0, 0, 100, 20};
  uint32_t Color = 0xFFFFFFFF;
  uint32_t BorderColor = 0xFFFFFFFF;
  bool DrawOnTime = true;
  int32_t SectionsCount = 1;
};

struct TTextRecord {
  bool Visible = false;
  bool VisibleShadow = false;
  std::u16string Text;
  TGPRect TextBox{0, 0, 0, 0};
  uint32_t Color = 0;
  uint32_t ShadowColor = 0;
  std::u16string FontName;
  int32_t FontSize = 0;
  int32_t FontStyle = 0;
  // Brought into their type's range on reading.
  TStringAlignment PositionH = StringAlignmentNear;
  TStringAlignment PositionV = StringAlignmentNear;
  TTextRenderingHint RenderingHint = TextRenderingHintSystemDefault;
};

struct TIconSettings {
  bool Visible = false;
  int32_t FullPaintPercent = 0;
  uint8_t Animation = 0;
  int32_t PosLeft = 0;
  int32_t PosTop = 0;
  int32_t Space = 0;
  int32_t Step = 0;
};

struct TIconSection {
  TIconSettings Settings;
  // The block held bytes (an empty one holds no icon set at all).
  bool HasBlock = false;
  TIconSet Icons;
};

// The desktop settings of a splash: show policy, stall watchdog, learned
// progress and reduced motion. Kept in the optional block after the end tag;
// a file without it holds every one at its default. Values are as stored: the
// splash's writers bring them into their ranges.
struct TDesktopRecord {
  int32_t ShowDelay = 0;
  int32_t MinShowTime = 0;
  int32_t StallTimeout = 0;
  std::u16string StallText;
  bool LearnProgress = false;
  std::string ApplicationId;  // UTF-8
  // 0 follow the desktop, 1 on, 2 off; any other stored value reads as 0.
  uint8_t ReducedMotion = 0;

  bool operator==(const TDesktopRecord&) const = default;
  bool IsDefault() const { return *this == TDesktopRecord{}; }
};

// The ranges the splash keeps those values in (a walk notes a stored value
// outside them).
inline constexpr int32_t kMaxShowTime = 60000;
inline constexpr int32_t kMaxStallTimeout = 600000;
inline constexpr uint8_t kLastReducedMotion = 2;

// A full splash file as read.
struct TFullFile {
  // Null when the background did not decode (or its block is empty).
  std::unique_ptr<TGPBitmap> Background;
  TWindowRecord Window;
  TBarRecord Bar;
  // Text sections met, and their items in file order.
  int32_t TextSections = 0;
  std::vector<TTextRecord> Texts;
  // In file order; a file may repeat a section.
  std::vector<TIconSection> IconSections;
  // Each animation entry; an empty entry, or one with a wrong tag, is an
  // animation whose header was not read.
  std::vector<TAnimation> Animations;
  // Absent when the file has no desktop block.
  std::optional<TDesktopRecord> Desktop;
};

// Reads a full splash file from stream's position. Raises EUnknownFormat
// ("LVXFullData") on a wrong head tag; EReadError ("Stream read error") where
// the file ends early or a length or count promises more than is left, and
// EBrokenFile on a negative length or an unknown section tag, each with the
// field and its offset (from the head tag) in the detail. Every picture of the
// file, embedded ones included, shares one decoding budget. Reading ends after
// the desktop block when one follows the end tag; otherwise the stream is left
// right after the end tag, whatever follows it.
TFullFile ReadFullFile(TStream& stream, const TReadOptions& options = {});

// ---- full splash file, collect mode ----

// A text item as a walk read it.
struct TTextItemWalk {
  int64_t Offset = 0;  // of its first byte
  int64_t Index = 0;   // in its section
  TTextRecord Record;
  // As stored; the record holds them brought into range.
  int32_t StoredPositionH = 0;
  int32_t StoredPositionV = 0;
  int32_t StoredRenderingHint = 0;
};

// An icon section as a walk read it, up to and including its block's length.
struct TIconSectionWalk {
  int64_t Offset = 0;  // of its tag
  TIconSettings Settings;
  int64_t BlockOffset = 0;  // of the block's first byte
  int64_t BlockLength = 0;
};

// The desktop block after the end tag, as far as a walk read it.
struct TDesktopWalk {
  // Of its tag; -1 when the file has none (or the walk stopped before it).
  int64_t Offset = -1;
  // The length stored after the tag, and how many of the record's fields (in
  // the order ShowDelay, MinShowTime, StallTimeout, StallText, LearnProgress,
  // ApplicationId, ReducedMotion) it held and were read.
  int64_t Length = 0;
  int FieldsRead = 0;
  TDesktopRecord Desktop;
  // Bytes after the fields this version knows: fields of a newer writer, skipped.
  int64_t Skipped = 0;
  // Where the ApplicationId field starts, when the block holds it.
  int64_t ApplicationIdOffset = -1;
};

// The records before the sections and the desktop block after the end tag,
// as far as a walk read them (a walk may stop inside any).
struct TFullFileWalk {
  // Where the window record starts; -1 when the walk stopped before it.
  int64_t WindowOffset = -1;
  // How many of ShowTaskbarButton, SplashFormCaption, SplashFormTopMost,
  // FadeSpeed, TimerInterval and the optional ClosingAllow were read.
  int WindowFieldsRead = 0;
  TWindowRecord Window;
  int64_t BarOffset = -1;
  // How many of BarVisible, BarBorderVisible, BarBox, BarColor,
  // BarBorderColor, BarDrawOnTime and ProgressBarSectionsCount were read.
  int BarFieldsRead = 0;
  TBarRecord Bar;
  TDesktopWalk Desktop;
};

// What a read of a full splash file meets, in file order. The library's
// reader decodes and reads the blocks it is handed; a walk hands them on for
// its report. Blocks come rewound, holding exactly their bytes.
class TFullFileVisitor {
 public:
  virtual ~TFullFileVisitor() = default;
  virtual void Background(TMemoryStream& picture, int64_t offset) = 0;
  // The window and bar records were read whole.
  virtual void Records(const TFullFileWalk& walk) = 0;
  // A section's tag was read at offset; the section follows.
  enum class TSection { Texts, Icons, Animations };
  virtual void SectionTag(TSection section, int64_t offset) = 0;
  // A text item's font name, as soon as it is read.
  virtual void FontName(const std::u16string& /*name*/, int64_t /*offset*/, int64_t /*index*/) {}
  virtual void TextItem(TTextItemWalk& item) = 0;
  // An icon section with its block (empty when the block is).
  virtual void IconSection(const TIconSectionWalk& section, TMemoryStream& block) = 0;
  // One animation entry's stream (empty for an empty entry) at offset; what
  // names it ("animation 2": counted in its section by the library's reader,
  // in the whole file by a walk).
  virtual void Animation(TMemoryStream& stream, int64_t offset, const std::string& what) = 0;
  // The end tag, at offset.
  virtual void End(int64_t /*offset*/) {}
  // The desktop block after the end tag, read whole (its unknown fields skipped).
  virtual void Desktop(const TDesktopWalk& /*desktop*/) {}
};

// Walks the full splash file in bytes (from its head tag) into into, handing
// what it meets to visitor. Every problem goes to problems; at a structural
// one the walk raises TStop, with into holding what was read so far. The
// visitor walks the embedded blocks itself.
void WalkFullFile(std::span<const uint8_t> bytes, TProblemSink& problems, TFullFileWalk& into,
                  TFullFileVisitor& visitor);

// A full splash file as written: the embedded lists come already written, as
// the bytes of their own streams.
struct TFullFileParts {
  // PNG; empty when the background failed to encode.
  std::vector<uint8_t> Background;
  TWindowRecord Window;  // ClosingAllow is always written (true when absent)
  TBarRecord Bar;
  std::vector<TTextRecord> Texts;  // no text section when empty
  // No icon section when absent.
  std::optional<TIconSettings> Icons;
  std::vector<uint8_t> IconBlock;
  // One animation stream each; no animation section when empty.
  std::vector<std::vector<uint8_t>> Animations;
  // No desktop block when every setting is at its default, so such a file is
  // exactly what writers before the block wrote.
  TDesktopRecord Desktop;
  // Counted strings as 8-bit text in the ANSI code page (the older build's form).
  bool AnsiStrings = false;
};

// Writes parts as a full splash file at stream's position. Raises Exception
// when a length does not fit the format's 32 bits.
void WriteFullFile(TStream& stream, const TFullFileParts& parts);

}  // namespace lvx::formats
