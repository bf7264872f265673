/*
 * Takes a splash, icon set, animation or cursor file apart into a description and a set of PNG
 * pictures, and writes both to a folder. ExtractFile first walks the raw bytes, which rejects
 * damaged files and yields stored values the loaded objects do not give back; then the library's
 * own readers load the content and TExtractor encodes the pictures. Up to that point the result is
 * held in memory in a TExtracted. WriteExtracted is the separate second step that touches the
 * disk.
 */
#include "tools/lvx/extract.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/core/msgbox.h"
#include "platform/core/text.h"
#include "platform/graphics/graphics.h"
#include "splash/splash_internal_p.h"
#include "tools/lvx/files.h"
#include "tools/lvx/png_io.h"
#include "tools/lvx/tool_error.h"

namespace lvx::tool {

namespace {

// A splash loaded from a full splash file; never started.
struct TFreeSplash {
  // unique_ptr calls this in place of delete, so the splash is released through Free on each way
  // out of ExtractSplash, exceptions included.
  void operator()(TLumivex* s) const { s->Free(); }
};

// width is a minimum: "frame-" with 7 and 3 gives "frame-007", and 1000 gives "frame-1000". The
// longest prefix used here, "animation-", with the 20 digits of the largest 64-bit index still
// fits the buffer.
std::string Numbered(const char* prefix, size_t index, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%0*zu", prefix, width, index);
  return buffer;
}

// Stores pictures in FOut and hands back references for the description. The relative file name is
// both the key in FOut.Pictures and the Path of the reference, so names must differ: a second
// picture under the same name would replace the first.
class TExtractor {
 public:
  explicit TExtractor(TExtracted& out) : FOut(out) {}

  // The picture as PNG under name, or none when it failed to decode.
  TPictureRef Picture(const TGPImage* image, const std::string& name, const std::string& pointer) {
    TMemoryStream png;
    // A picture that fails still yields a reference, without a Path, so the pictures after it keep
    // their positions in the list.
    if (!image || image->GetLastStatus() != TStatus::Ok || EncodePng(*image, png) != TStatus::Ok) {
      FOut.Notes.push_back(pointer + ": the picture does not decode; it is described as null");
      return {std::nullopt, pointer};
    }
    FOut.Pictures[name] = png.TakeBytes();
    return {name, pointer};
  }

  std::vector<TPictureRef> Pictures(const TImagesList& list, const std::string& folder, const char* prefix,
                                    const std::string& pointer) {
    std::vector<TPictureRef> refs;
    // The list stays locked until the function returns, so the count and the pictures belong to
    // the same state.
    auto guard = list.LockList();
    for (int32_t i = 0; i < list.Count(); ++i)
      refs.push_back(Picture(list.Images(i), folder + Numbered(prefix, static_cast<size_t>(i), 3) + ".png",
                             pointer + "/" + std::to_string(i)));
    return refs;
  }

  // storedIndex comes from the walk over the file, because a loaded animation starts at 0 whatever
  // the file says. An empty pointer stands for a file that is itself an animation, whose first
  // frame is then "/frames/0".
  TAnimationDescription Animation(const TAnimationFrames& a, int32_t storedIndex, const std::string& folder,
                                  const std::string& pointer) {
    TAnimationDescription d;
    d.Left = a.PositionLeft();
    d.Top = a.PositionTop();
    d.DelayBetweenImages = a.DelayBetweenImages();
    d.DelayBetweenPassage = a.DelayBetweenPassage();
    d.Visible = a.Visible();
    d.FrameIndex = storedIndex;
    d.Frames = Pictures(a, folder, "frame-", pointer + "/frames");
    return d;
  }

 private:
  TExtracted& FOut;
};

int32_t StoredFrameIndex(const TJson& animation) {
  return animation.contains("frameIndex") ? animation["frameIndex"].get<int32_t>() : 0;
}

// JSON holds UTF-8, which cannot carry an unpaired UTF-16 surrogate.
void NoteLossy(const std::u16string& text, const std::string& pointer, TExtracted& out) {
  if (Utf8ToUtf16(Utf16ToUtf8(text)) != text)
    out.Notes.push_back(pointer + ": unpaired UTF-16 surrogates are written as U+FFFD");
}

void ExtractSplash(TMemoryStream& stream, const TJson& walked, TExtracted& out) {
  TExtractor x(out);
  std::unique_ptr<TLumivex, TFreeSplash> s(TLumivex::CreateFullFrom(stream, false));
  // The splash's own copies of its animations, which it shows no host.
  const auto& animations = TSplashInternals::Animations(*s);
  TSplashDescription& d = out.Description.Splash;
  d.Background.Picture = x.Picture(s->Background(), "background.png", "/background");
  d.ShowTaskbarButton = s->ShowTaskbarButton();
  d.Caption = s->SplashFormCaption();
  d.TopMost = s->SplashFormTopMost();
  d.FadeSpeed = s->FadeSpeed();
  d.TimerInterval = s->TimerInterval();
  d.ClosingAllow = s->ClosingAllow();
  d.Desktop.ShowDelay = s->ShowDelay();
  d.Desktop.MinShowTime = s->MinShowTime();
  d.Desktop.StallTimeout = s->StallTimeout();
  d.Desktop.StallText = s->StallText();
  d.Desktop.LearnProgress = s->LearnProgress();
  d.Desktop.ApplicationId = s->ApplicationId();
  d.Desktop.ReducedMotion = static_cast<uint8_t>(s->ReducedMotion());
  d.Bar = *s->ProgressBar();
  d.Sections = s->ProgressBarSectionsCount();
  d.Texts = s->TextData()->Snapshot();
  // Without pictures Icons stays unset, and the description gets no "icons" section.
  if (s->Icons() && s->Icons()->Count() > 0) {
    TIconsDescription ic;
    ic.Visible = s->ProgressIconsVisible();
    ic.FullPaintPercent = s->IconFullPaintPercent();
    ic.Animation = static_cast<int32_t>(s->IconAnimation());
    ic.Left = s->IconPosLeft();
    ic.Top = s->IconPosTop();
    ic.Space = s->IconSpace();
    ic.Step = s->IconStep();
    ic.Pictures = x.Pictures(*s->Icons(), "icons/", "icon-", "/icons/pictures");
    d.Icons = std::move(ic);
  }
  const TJson walkedAnimations = walked.contains("animations") ? walked["animations"]["items"] : TJson::array();
  // The walk and the loaded splash are matched by index below, so a different count would give
  // animations the wrong frame index or read past the end. The file name is left empty here;
  // ExtractFile fills it in.
  if (walkedAnimations.size() != animations.size())
    throw TToolError(ExitInvalid, "", "the animations could not all be read");
  // The second animation gets the folder "animation-01/" and the pointer "/animations/1"; a folder
  // for each keeps their equally numbered frames apart.
  for (size_t i = 0; i < animations.size(); ++i)
    d.Animations.push_back(x.Animation(*animations[i], StoredFrameIndex(walkedAnimations[i]),
                                       Numbered("animation-", i, 2) + "/", "/animations/" + std::to_string(i)));
  NoteLossy(d.Caption, "/window/caption", out);
  for (size_t i = 0; i < d.Texts.size(); ++i) {
    NoteLossy(d.Texts[i].Text, "/texts/" + std::to_string(i) + "/text", out);
    NoteLossy(d.Texts[i].FontName, "/texts/" + std::to_string(i) + "/font", out);
  }
}

std::vector<uint8_t> CursorPng(const TCursorFrame& f) {
  std::vector<uint8_t> png = EncodePngStraight(f.pixels, f.width, f.height);
  if (png.empty()) throw TToolError(ExitFailed, "", "a cursor frame cannot be encoded");
  return png;
}

// An animated cursor is read in one go and brings its steps along, while a static one is read
// entry by entry at the sizes the walk found. A description has one encoding for the whole cursor,
// so a single entry that is not PNG makes it Bmp32.
void ExtractCursor(std::span<const uint8_t> data, const TJson& walked, bool animated, TExtracted& out) {
  TCursorDescription& c = out.Description.Cursor;
  c.Animated = animated;
  std::vector<TCursorFrame> frames;
  TCursorImage image;
  std::string why;
  bool allPng = true;
  if (animated) {
    if (!ReadCursorFile(data, 0, 0, TAlphaForm::Straight, image, &why)) throw TToolError(ExitInvalid, "", why);
    frames = image.frames;
    for (const TJson& frame : walked["frames"])
      for (const TJson& e : frame["entries"]) allPng = allPng && e.value("format", "") == "PNG";
    // Steps that show each frame once, in order, for the same time need no list.
    bool plain = image.steps.size() == frames.size();
    // With three frames, the steps 0, 1, 2 at 6 jiffies each are plain and reduce to Jiffies = 6.
    // The steps 0, 1, 2, 1 differ in count, so the list is kept.
    for (size_t i = 0; plain && i < image.steps.size(); ++i)
      plain = image.steps[i].frame == i && image.steps[i].jiffies == image.steps[0].jiffies;
    c.Jiffies = image.steps.empty() ? 6 : image.steps[0].jiffies;
    if (!plain) c.Steps = image.steps;
  } else {
    // Every entry of the directory, each read at its own size.
    for (const TJson& e : walked["entries"]) {
      TCursorImage one;
      if (!ReadCursorFile(data, e["width"].get<int32_t>(), e["height"].get<int32_t>(), TAlphaForm::Straight, one, &why))
        throw TToolError(ExitInvalid, "", why);
      frames.push_back(one.frames.at(0));
      allPng = allPng && e.value("format", "") == "PNG";
    }
  }
  c.Encoding = allPng ? TCurEncoding::Png : TCurEncoding::Bmp32;
  c.HotX = frames.at(0).hotX;
  c.HotY = frames.at(0).hotY;
  for (size_t i = 0; i < frames.size(); ++i) {
    // The description has room for one hotspot, so a frame that differs from the first is recorded
    // as a note instead of being dropped silently.
    if (frames[i].hotX != c.HotX || frames[i].hotY != c.HotY)
      out.Notes.push_back("/hotspot: frame " + std::to_string(i) + " has its own hotspot " +
                          std::to_string(frames[i].hotX) + "," + std::to_string(frames[i].hotY) +
                          "; the description keeps the first frame's");
    const std::string name = "frames/" + Numbered("frame-", i, 3) + ".png";
    out.Pictures[name] = CursorPng(frames[i]);
    c.Frames.push_back({name, "/frames/" + std::to_string(i)});
  }
}

}  // namespace

TExtracted ExtractFile(std::span<const uint8_t> data, const std::string& fileName) {
  TWalkOptions options;
  options.KeepLists = true;  // every picture is written out anyway
  const TWalkResult walk = WalkFile(data, options);
  if (walk.Kind == TFileKind::Unknown) throw TToolError(ExitInvalid, fileName, walk.Problems.at(0).Message, 0);
  if (walk.HasStructuralErrors()) {
    const TProblem* p = walk.FirstError();
    throw TToolError(ExitInvalid, fileName, "cannot be taken apart: " + p->Message, p->Offset);
  }
  // Any message box of an embedded reader means the walk missed something; it
  // must not stop the tool.
  TMessageBoxHandler previous = SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDOK; });
  // Puts the previous handler back when the function is left, also by an exception. It refers to
  // previous, which is declared earlier and therefore still exists when this destructor runs.
  struct TRestore {
    TMessageBoxHandler& Handler;
    ~TRestore() { SetMessageBoxHandler(std::move(Handler)); }
  } restore{previous};

  TExtracted out;
  TMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // The readers start at the current position, so the stream has to go back to its first byte
  // after the write.
  stream.SetPosition(0);
  TExtractor x(out);
  try {
    switch (walk.Kind) {
      case TFileKind::FullSplash:
        out.Description.Kind = TDescriptionKind::Splash;
        ExtractSplash(stream, walk.Info, out);
        break;
      case TFileKind::IconSet: {
        out.Description.Kind = TDescriptionKind::Icons;
        std::unique_ptr<TImagesList> list = TImagesList::CreateFrom(stream);
        out.Description.Icons.Pictures = x.Pictures(*list, "icons/", "icon-", "/pictures");
        break;
      }
      case TFileKind::Animation: {
        out.Description.Kind = TDescriptionKind::Animation;
        std::unique_ptr<TAnimationFrames> a = TAnimationFrames::CreateFrom(stream);
        out.Description.Animation = x.Animation(*a, StoredFrameIndex(walk.Info), "frames/", "");
        break;
      }
      case TFileKind::AnimatedCursor:
      case TFileKind::StaticCursor:
        out.Description.Kind = TDescriptionKind::Cursor;
        ExtractCursor(data, walk.Info, walk.Kind == TFileKind::AnimatedCursor, out);
        break;
      case TFileKind::Unknown:
        break;
    }
  } catch (const TToolError& e) {
    // The helpers throw without a file name; it is added here, with the code, message and offset
    // kept. Other exceptions pass through to the caller.
    throw TToolError(e.Code(), fileName, e.what(), e.Offset());
  }
  return out;
}

// description.json stands for the whole extraction: the overwrite check looks for it, and it is
// written last, so a run that fails on a picture writes no new description.
void WriteExtracted(const TExtracted& extracted, const std::string& folder, bool overwrite) {
  namespace fs = std::filesystem;
  const fs::path root(folder);
  const fs::path description = root / "description.json";
  std::error_code ec;
  if (!overwrite && fs::exists(description, ec))
    throw TToolError(ExitIo, description.string(), "exists already (use --force to replace it)");
  fs::create_directories(root, ec);
  if (ec) throw TToolError(ExitIo, folder, "cannot make the folder: " + ec.message());
  for (const auto& [name, bytes] : extracted.Pictures) {
    const fs::path path = root / name;
    // A name such as "icons/icon-000.png" needs its subfolder first. A folder that exists already
    // is no error, so repeating this for each picture does no harm.
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw TToolError(ExitIo, path.parent_path().string(), "cannot make the folder: " + ec.message());
    WriteWholeFile(path.string(), bytes);
  }
  WriteWholeFile(description.string(), PrettyJson(DescriptionToJson(extracted.Description)));
}

}  // namespace lvx::tool
