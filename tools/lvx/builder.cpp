/*
 * Turns a parsed description into the bytes of a splash, icon list, animation or cursor. BuildFile
 * chooses by kind, and each path asks the picture source for bytes as it reaches a picture. A
 * picture that cannot be read throws and ends the build. One that is read but does not decode is
 * noted and kept as a failed entry, except in a cursor, which refuses it. Splash settings with a
 * limited range are read back after their setters, and a changed value becomes a note.
 */
#include "tools/lvx/builder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/graphics/graphics.h"
#include "tools/lvx/png_io.h"
#include "tools/lvx/tool_error.h"

namespace lvx::tool {

namespace {

struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};

// A picture reference as a stream positioned at its start: the bytes the
// source gives, or nothing for a picture that failed to decode.
void LoadPicture(TMemoryStream& into, const TPictureRef& picture, TPictureSource& source) {
  // AddPictures reuses one stream for a whole list; without clearing, the tail of a longer picture
  // would follow a shorter one.
  into.Clear();
  // A reference without a path leaves the stream empty, which stands for a picture already known
  // to have failed.
  if (picture.Path) {
    const std::vector<uint8_t> bytes = source.Read(picture);
    into.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  into.SetPosition(0);
}

// Only a reference with a path is worth a note: without one, the failed picture is what the
// description asked for.
void NoteUndecoded(const TGPImage* image, const TPictureRef& picture, TBuildNotes& notes) {
  if (picture.Path && (!image || image->GetLastStatus() != TStatus::Ok))
    notes.push_back(picture.Pointer + ": \"" + *picture.Path +
                    "\" does not decode; it is stored as a picture that failed (length 0)");
}

void AddPictures(TImagesList& list, const std::vector<TPictureRef>& pictures, TPictureSource& source,
                 TBuildNotes& notes) {
  TMemoryStream m;
  for (const TPictureRef& p : pictures) {
    LoadPicture(m, p, source);
    // The picture is looked up again by its returned index, because whether it decoded is known
    // only from the stored image.
    const int32_t index = list.AddFromStream(m);
    NoteUndecoded(list.Images(index), p, notes);
  }
}

std::unique_ptr<TAnimationFrames> BuildAnimation(const TAnimationDescription& d, TPictureSource& source,
                                                 TBuildNotes& notes) {
  std::unique_ptr<TAnimationFrames> a = TAnimationFrames::Create();
  a->SetPositionLeft(d.Left);
  a->SetPositionTop(d.Top);
  a->SetDelayBetweenImages(d.DelayBetweenImages);
  a->SetDelayBetweenPassage(d.DelayBetweenPassage);
  a->SetVisible(d.Visible);
  AddPictures(*a, d.Frames, source, notes);
  // The index refers to one of the frames, so it is set after they have been added.
  a->SetNumCurrentLoadingImage(d.FrameIndex);
  return a;
}

// Takes the asked value and the one read back from the setter's object. Asked 300 and stored 255
// for the fade speed gives "/window/fadeSpeed: 300 is stored as 255 (the fade speed is kept within
// 1..255)"; equal values add nothing. The 64-bit parameters let settings of different integer
// types share it.
void NoteChanged(TBuildNotes& notes, const std::string& where, int64_t asked, int64_t stored, const char* why) {
  if (asked != stored)
    notes.push_back(where + ": " + std::to_string(asked) + " is stored as " + std::to_string(stored) + " (" + why +
                    ")");
}

std::vector<uint8_t> BuildCursor(const TCursorDescription& d, TPictureSource& source) {
  std::vector<TCursorFrame> frames;
  for (const TPictureRef& p : d.Frames) {
    // Unlike a list, a cursor has no entry for a failed picture, so a missing path is an error
    // here.
    if (!p.Path) throw TToolError(ExitInvalid, "", p.Pointer + ": a cursor frame needs a picture");
    TCursorFrame f = DecodeCursorFrame(source.Read(p), p.Pointer);
    // Every frame gets the same hotspot. WriteCurFile has no hotspot argument and depends on these
    // fields, while WriteAniFile is also given the pair directly.
    f.hotX = d.HotX;
    f.hotY = d.HotY;
    frames.push_back(std::move(f));
  }
  TMemoryStream out;
  // Only the writers run inside this try. Errors from reading or decoding a frame are raised above
  // it and keep their own exit code and message.
  try {
    if (d.Animated) {
      TAniWriteOptions options;
      options.steps = d.Steps;
      options.encoding = d.Encoding;
      WriteAniFile(frames, d.HotX, d.HotY, d.Jiffies, out, options);
    } else {
      WriteCurFile(frames, out, d.Encoding);
    }
  } catch (const Exception& e) {
    throw TToolError(ExitInvalid, "", std::string("the cursor cannot be written: ") + e.what());
  }
  return out.TakeBytes();
}

}  // namespace

std::vector<uint8_t> TFolderPictures::Read(const TPictureRef& picture) {
  namespace fs = std::filesystem;
  fs::path path(*picture.Path);
  // An absolute path is used as it stands; only a relative one is joined to the base folder.
  if (path.is_relative()) path = fs::path(FBase) / path;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw TToolError(ExitIo, FDescriptionFile,
                     picture.Pointer + ": cannot read \"" + path.string() + "\": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1, which is caught here with the oversized files. The check comes before
  // resize, so a huge file never causes a huge allocation, and the sign test comes first to keep
  // the cast meaningful.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxEncodedBytes)
    throw TToolError(ExitIo, FDescriptionFile, picture.Pointer + ": \"" + path.string() + "\" is too large to read");
  in.seekg(0);
  bytes.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A short read also sets the fail state, so a file that shrank after it was measured is an error
  // rather than a buffer ending in zeros.
  if (!in) throw TToolError(ExitIo, FDescriptionFile, picture.Pointer + ": cannot read \"" + path.string() + "\"");
  return bytes;
}

std::vector<uint8_t> TMemoryPictures::Read(const TPictureRef& picture) {
  auto it = FPictures.find(*picture.Path);
  // The file name is left empty because this source knows none; RunBuild puts the description's
  // name into errors that lack one.
  if (it == FPictures.end()) throw TToolError(ExitIo, "", picture.Pointer + ": no picture \"" + *picture.Path + "\"");
  return it->second;
}

// A PNG is first read directly into straight pixels. If that reader declines, the same bytes get a
// second try through the graphics layer, with a fresh frame, so only a failure there is reported
// as a picture that does not decode.
TCursorFrame DecodeCursorFrame(const std::vector<uint8_t>& bytes, const std::string& where) {
  const std::string at = where.empty() ? std::string() : where + ": ";
  TCursorFrame straight;
  if (PictureFormat(bytes) == "PNG" &&
      DecodePngStraight(bytes, 1 << 14, straight.width, straight.height, straight.pixels)) {
    if (straight.width > kCursorMaxSide || straight.height > kCursorMaxSide)
      throw TToolError(ExitInvalid, "",
                       at + std::to_string(straight.width) + " x " + std::to_string(straight.height) +
                           " is larger than a cursor (" + std::to_string(kCursorMaxSide) + " x " +
                           std::to_string(kCursorMaxSide) + ")");
    return straight;
  }
  // Other formats go through the graphics layer.
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::unique_ptr<TGPBitmap> bitmap = DecodeBitmap(m);
  if (!bitmap || bitmap->GetLastStatus() != TStatus::Ok || bitmap->GetWidth() == 0)
    throw TToolError(ExitInvalid, "", at + "the picture does not decode");
  const int32_t w = static_cast<int32_t>(bitmap->GetWidth()), h = static_cast<int32_t>(bitmap->GetHeight());
  // Checked before the pixels are locked and copied, so an oversized picture costs no second
  // buffer.
  if (w > kCursorMaxSide || h > kCursorMaxSide)
    throw TToolError(ExitInvalid, "",
                     at + std::to_string(w) + " x " + std::to_string(h) + " is larger than a cursor (" +
                         std::to_string(kCursorMaxSide) + " x " + std::to_string(kCursorMaxSide) + ")");
  TBitmapData data;
  // The ARGB format asks for straight alpha, which is what a cursor frame holds. Failure here has
  // its own exit code, since the picture itself did decode.
  if (bitmap->LockBits(TGPRect{0, 0, w, h}, ImageLockModeRead, PixelFormat32bppARGB, data) != TStatus::Ok)
    throw TToolError(ExitFailed, "", at + "the picture's pixels cannot be read");
  TCursorFrame f;
  f.width = w;
  f.height = h;
  // Widening w first makes the product 64-bit on such platforms. The frame's rows are packed while
  // the bitmap's lie Stride bytes apart, hence the copy row by row: a width of 5 copies 20 bytes
  // each time.
  f.pixels.resize(static_cast<size_t>(w) * h);
  // Rows of straight B, G, R, A bytes: on a little-endian machine, 0xAARRGGBB words.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(f.pixels.data() + static_cast<size_t>(y) * w, data.Scan0 + static_cast<size_t>(y) * data.Stride,
                static_cast<size_t>(w) * 4);
  // Scan0 may be used only while the lock is held, so the copy is complete before this.
  bitmap->UnlockBits(data);
  return f;
}

void WithBuiltSplash(const TSplashDescription& d, TPictureSource& source, TBuildNotes& notes,
                     const std::function<void(TLumivex&)>& use) {
  std::unique_ptr<TLumivex, TFreeSplash> s;
  if (d.Background.Blank) {
    s.reset(
        TLumivex::Create(d.Background.Width, d.Background.Height, d.Background.Resolution, d.Background.Resolution));
  } else {
    TMemoryStream m;
    // With neither a blank size nor a picture, the splash is created from an empty stream and no
    // note is made.
    if (d.Background.Picture) LoadPicture(m, *d.Background.Picture, source);
    s.reset(TLumivex::CreateFrom(m));
    if (d.Background.Picture) NoteUndecoded(s->Background(), *d.Background.Picture, notes);
  }

  s->SetShowTaskbarButton(d.ShowTaskbarButton);
  s->SetSplashFormCaption(d.Caption);
  s->SetSplashFormTopMost(d.TopMost);
  s->SetFadeSpeed(d.FadeSpeed);
  // Compares with the getter, not with a limit repeated here, so the note reports what was really
  // stored.
  NoteChanged(notes, "/window/fadeSpeed", d.FadeSpeed, s->FadeSpeed(), "the fade speed is kept within 1..255");
  s->SetTimerInterval(d.TimerInterval);
  s->SetClosingAllow(d.ClosingAllow);
  // The desktop settings go through their writers, which keep their ranges.
  const formats::TDesktopRecord& k = d.Desktop;
  s->SetShowDelay(k.ShowDelay);
  NoteChanged(notes, "/desktop/showDelay", k.ShowDelay, s->ShowDelay(), "the delay is kept within 0..60000 ms");
  // Its note is added after the other desktop settings, so the order of notes is not quite the
  // order of setters.
  s->SetMinShowTime(k.MinShowTime);
  s->SetStallTimeout(k.StallTimeout);
  NoteChanged(notes, "/desktop/stallTimeout", k.StallTimeout, s->StallTimeout(),
              "the timeout is kept within 0..600000 ms");
  s->SetStallText(k.StallText);
  s->SetLearnProgress(k.LearnProgress);
  s->SetApplicationId(k.ApplicationId);
  s->SetReducedMotion(static_cast<TReducedMotion>(k.ReducedMotion));
  NoteChanged(notes, "/desktop/minShowTime", k.MinShowTime, s->MinShowTime(), "the time is kept within 0..60000 ms");
  *s->ProgressBar() = d.Bar;
  // After the bar record: every section takes the bar colour just set.
  s->SetProgressBarSectionsCount(d.Sections);
  NoteChanged(notes, "/bar/sections", d.Sections, s->ProgressBarSectionsCount(), "a bar has at least one section");

  TTextItemList* texts = s->TextData();
  for (const TTextItemValues& t : d.Texts) texts->Items(texts->AddNewItem())->SetValues(t);

  // Without an icons block the splash keeps the icon settings it was created with.
  if (d.Icons) {
    const TIconsDescription& ic = *d.Icons;
    s->SetProgressIconsVisible(ic.Visible);
    s->SetIconFullPaintPercent(ic.FullPaintPercent);
    NoteChanged(notes, "/icons/fullPaintPercent", ic.FullPaintPercent, s->IconFullPaintPercent(),
                "the share is kept within 0..100");
    s->SetIconAnimation(static_cast<TIconAnimation>(ic.Animation));
    s->SetIconPosLeft(ic.Left);
    s->SetIconPosTop(ic.Top);
    s->SetIconSpace(ic.Space);
    s->SetIconStep(ic.Step);
    AddPictures(*s->Icons(), ic.Pictures, source, notes);
    // The settings above were still applied to the live splash; the note concerns only what saving
    // keeps.
    if (ic.Pictures.empty()) notes.push_back("/icons: without pictures the file keeps no icon settings");
  }

  for (const TAnimationDescription& a : d.Animations) {
    std::unique_ptr<TAnimationFrames> animation = BuildAnimation(a, source, notes);
    s->AnimationsAdd(animation.get());
  }
  // The splash is complete here and freed on return, so use must not keep the reference.
  use(*s);
}

std::vector<uint8_t> BuildFile(const TDescription& d, TPictureSource& source, TBuildNotes& notes) {
  TMemoryStream out;
  switch (d.Kind) {
    case TDescriptionKind::Splash:
      // Saving has to happen inside the callback, because the splash no longer exists once
      // WithBuiltSplash returns.
      WithBuiltSplash(d.Splash, source, notes, [&](TLumivex& s) { s.SaveToStream(out); });
      break;
    case TDescriptionKind::Icons: {
      std::unique_ptr<TImagesList> list = TImagesList::Create();
      AddPictures(*list, d.Icons.Pictures, source, notes);
      list->SaveToStream(out);
      break;
    }
    case TDescriptionKind::Animation:
      BuildAnimation(d.Animation, source, notes)->SaveToStream(out);
      break;
    case TDescriptionKind::Cursor:
      // BuildCursor writes to a stream of its own, so out stays unused, and this path adds no
      // notes.
      return BuildCursor(d.Cursor, source);
  }
  return out.TakeBytes();
}

}  // namespace lvx::tool
