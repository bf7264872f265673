// The full splash file on the splash's side: SaveToFile, SaveToStream and the
// two loaders behind the CreateFullFrom constructors. The format is read and
// written in formats/; this file only collects the splash's state into the
// parts a file is written from, and applies a file that was read to the
// splash, field by field.

#include <memory>
#include <utility>

#include "formats/formats.h"
#include "splash/lumivex.h"
#include "splash/state_p.h"

namespace lvx {

// The file's walk notes stored values outside the ranges the writers keep.
static_assert(formats::kMaxShowTime == TLumivex::kMaxShowTime);
static_assert(formats::kMaxStallTimeout == TLumivex::kMaxStallTimeout);

namespace {

formats::TTextRecord TextRecord(const TTextItemValues& v) {
  formats::TTextRecord r;
  r.Visible = v.Visible;
  r.VisibleShadow = v.VisibleShadow;
  r.Text = v.Text;
  r.TextBox = v.TextBox;
  r.Color = v.Color;
  r.ShadowColor = v.ShadowColor;
  r.FontName = v.FontName;
  r.FontSize = v.FontSize;
  r.FontStyle = v.FontStyle;
  r.PositionH = v.PositionH;
  r.PositionV = v.PositionV;
  r.RenderingHint = v.RenderingHint;
  return r;
}

TTextItemValues TextValues(formats::TTextRecord&& r) {
  TTextItemValues v;
  v.Visible = r.Visible;
  v.VisibleShadow = r.VisibleShadow;
  v.Text = std::move(r.Text);
  v.TextBox = r.TextBox;
  v.Color = r.Color;
  v.ShadowColor = r.ShadowColor;
  v.FontName = std::move(r.FontName);
  v.FontSize = r.FontSize;
  v.FontStyle = r.FontStyle;
  v.PositionH = r.PositionH;
  v.PositionV = r.PositionV;
  v.RenderingHint = r.RenderingHint;
  return v;
}

std::vector<uint8_t> BytesOf(TMemoryStream& stream) { return stream.TakeBytes(); }

// An embedded list that the reader reads around shows the warning its own
// loader would show.
void ShowSkipped(const EUnknownFormat& e) { MessageBox(Utf8ToUtf16(e.what()), u"Error", MB_OK | MB_ICONWARNING); }

}  // namespace

void TLumivex::SaveToStream(TStream& Stream, const TSaveOptions& Options) {
  // The whole file is made in memory under the splash lock, so it is one
  // consistent picture of the splash; the target is written after the lock is
  // released, so a slow target never holds up the frames.
  TMemoryStream out;
  {
    TLock lock(FCritSec);
    formats::TFullFileParts parts;
    parts.AnsiStrings = Options.AnsiStrings;

    TMemoryStream buf;
    if (FBMPBackground) {
      TGUID pngClsid{};
      GetEncoderClsid(u"image/png", pngClsid);
      TFixedStreamAdapter adapter(buf);
      // A failed encode leaves buf empty: the background is stored with length 0.
      FBMPBackground->Save(adapter, pngClsid);
    }
    parts.Background = BytesOf(buf);

    parts.Window.ShowTaskbarButton = FShowTaskbarButton.load();
    parts.Window.Caption = SplashFormCaption();
    parts.Window.TopMost = FSplashFormTopMost.load();
    parts.Window.FadeSpeed = FFadeSpeed.load();
    parts.Window.TimerInterval = FTimerInterval.load();
    parts.Window.ClosingAllow = FClosingAllow.load();
    // A host may have dropped the bar record; the file then holds a fresh one's values.
    const TProgressBarInfo bar = FState->Bar ? *FState->Bar : TProgressBarInfo{};
    parts.Bar.Visible = bar.BarVisible;
    parts.Bar.BorderVisible = bar.BarBorderVisible;
    parts.Bar.Box = bar.BarBox;
    parts.Bar.Color = bar.BarColor;
    parts.Bar.BorderColor = bar.BarBorderColor;
    parts.Bar.DrawOnTime = bar.BarDrawOnTime;
    parts.Bar.SectionsCount = FProgressBarSectionsCount.load();

    // One snapshot of the items, so none is added or removed halfway.
    if (FState->Texts)
      for (const TTextItemValues& v : FState->Texts->Snapshot()) parts.Texts.push_back(TextRecord(v));

    if (FState->Icons && FState->Icons->Count() > 0) {
      formats::TIconSettings icons;
      icons.Visible = FProgressIconsVisible.load();
      icons.FullPaintPercent = FIconFullPaintPercent.load();
      icons.Animation = static_cast<uint8_t>(FIconAnimation.load());
      icons.PosLeft = FIconPosLeft.load();
      icons.PosTop = FIconPosTop.load();
      icons.Space = FIconSpace.load();
      icons.Step = FIconStep.load();
      parts.Icons = icons;
      FState->Icons->SaveToStream(buf);
      parts.IconBlock = BytesOf(buf);
    }

    for (const auto& animation : FState->Animations) {
      animation->SaveToStream(buf);
      parts.Animations.push_back(BytesOf(buf));
    }

    // The desktop settings; all at their defaults, the file has no desktop block.
    parts.Desktop.ShowDelay = FShowDelay.load();
    parts.Desktop.MinShowTime = FMinShowTime.load();
    parts.Desktop.StallTimeout = FStallTimeout.load();
    parts.Desktop.StallText = FState->StallText;
    parts.Desktop.LearnProgress = FLearnProgress.load();
    parts.Desktop.ApplicationId = ApplicationId();
    parts.Desktop.ReducedMotion = static_cast<uint8_t>(FReducedMotion.load());

    formats::WriteFullFile(out, parts);
  }
  out.SaveToStream(Stream);
}

void TLumivex::SaveToFile(const std::string& FileName, const TSaveOptions& Options) {
  TMemoryStream data;
  SaveToStream(data, Options);
  ReplaceFile(FileName, [&data](TStream& file) { data.SaveToStream(file); });
}

void TLumivex::LoadFullFromFile(const std::string& FileName) {
  TLock lock(FCritSec);
  if (!FileExists(FileName)) throw EFileNotFound(FileName);
  TReadContext context(FileName);
  try {
    TFileStream file(FileName, TFileMode::fmOpenRead);
    LoadFullFromStream(file);
  } catch (Exception& e) {
    e.AddContext(FileName);
    throw;
  }
}

void TLumivex::LoadFullFromStream(TStream& Stream) {
  // Only the constructors call this, before the splash thread exists; the lock
  // is taken all the same, and the setters below take it again.
  TLock lock(FCritSec);
  formats::TReadOptions options;
  options.OnSkipped = ShowSkipped;
  formats::TFullFile file = formats::ReadFullFile(Stream, options);

  FBMPBackground = file.Background ? std::move(file.Background) : std::make_unique<TGPBitmap>(0, 0);

  // These bypass the setters: FadeSpeed in particular is kept as stored, and
  // the tick treats a step below 1 as 1.
  FShowTaskbarButton.store(file.Window.ShowTaskbarButton);
  SetSplashFormCaption(file.Window.Caption);
  FSplashFormTopMost.store(file.Window.TopMost);
  FFadeSpeed.store(file.Window.FadeSpeed);
  FTimerInterval.store(file.Window.TimerInterval);
  // Older files lack the field; ClosingAllow then keeps its default, true.
  if (file.Window.ClosingAllow) FClosingAllow.store(*file.Window.ClosingAllow);

  TProgressBarInfo bar;
  bar.BarVisible = file.Bar.Visible;
  bar.BarBorderVisible = file.Bar.BorderVisible;
  bar.BarBox = file.Bar.Box;
  bar.BarColor = file.Bar.Color;
  bar.BarBorderColor = file.Bar.BorderColor;
  bar.BarDrawOnTime = file.Bar.DrawOnTime;
  if (!FState->Bar) FState->Bar = std::make_unique<TProgressBarInfo>();
  *FState->Bar = bar;
  // Through the setter: the count is clamped and every section takes the bar colour.
  SetProgressBarSectionsCount(file.Bar.SectionsCount);

  if (file.TextSections > 0 && !FState->Texts) FState->Texts = std::make_shared<TTextItemList>();
  for (formats::TTextRecord& r : file.Texts) {
    const int32_t index = FState->Texts->AddNewItem();
    FState->Texts->Items(index)->SetValues(TextValues(std::move(r)));
  }

  for (formats::TIconSection& section : file.IconSections) {
    // Each setting goes through its writer, in file order, so each writer's checks apply.
    const formats::TIconSettings& s = section.Settings;
    SetProgressIconsVisible(s.Visible);
    SetIconFullPaintPercent(s.FullPaintPercent);
    SetIconAnimation(static_cast<TIconAnimation>(s.Animation));
    SetIconPosLeft(s.PosLeft);
    SetIconPosTop(s.PosTop);
    SetIconSpace(s.Space);
    SetIconStep(s.Step);
    if (section.HasBlock) {
      if (!FState->Icons) FState->Icons = TImagesList::Create();
      for (auto& picture : section.Icons.Pictures) FState->Icons->Add(std::move(picture));
    }
  }

  // The desktop settings go through their writers, so each is brought into
  // its range; a file without the block leaves them at their defaults.
  if (file.Desktop) {
    const formats::TDesktopRecord& d = *file.Desktop;
    SetShowDelay(d.ShowDelay);
    SetMinShowTime(d.MinShowTime);
    SetStallTimeout(d.StallTimeout);
    SetStallText(d.StallText);
    SetLearnProgress(d.LearnProgress);
    SetApplicationId(d.ApplicationId);
    // A value this version does not name follows the desktop, the default.
    SetReducedMotion(d.ReducedMotion <= formats::kLastReducedMotion ? static_cast<TReducedMotion>(d.ReducedMotion)
                                                                    : rmDesktop);
  }

  for (formats::TAnimation& value : file.Animations) {
    std::unique_ptr<TAnimationFrames> animation = TAnimationFrames::Create();
    if (value.HeaderRead) {
      animation->SetPositionLeft(value.PositionLeft);
      animation->SetPositionTop(value.PositionTop);
      animation->SetDelayBetweenImages(value.DelayBetweenImages);
      animation->SetDelayBetweenPassage(value.DelayBetweenPassage);
      if (value.Visible) animation->SetVisible(*value.Visible);
    }
    for (auto& frame : value.Frames.Pictures) animation->Add(std::move(frame));
    // Made here, so kept rather than copied.
    AdoptAnimation(std::move(animation));
  }
}

}  // namespace lvx
