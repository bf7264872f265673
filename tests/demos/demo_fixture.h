#pragma once
// Runs the demo programs' entry points in the test process on the headless
// display. Each run takes part in the session's virtual clock, so a start-up
// script of many seconds passes in a moment; each program reads a private copy
// of its built data folder, so a test may change or break that data.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demos/common/demo_host.h"
#include "platform/core/msgbox.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

namespace lvx::test {

class DemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }

  void SetUp() override {
    static std::atomic<int> counter{0};
    FTemp = std::filesystem::temp_directory_path() /
            ("lvx_demo_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(FTemp);
    FOldBox = SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      std::lock_guard<std::mutex> g(FLock);
      FBoxes.push_back(r);
      if (FOnBox) FOnBox(r);
      return IDOK;
    });
    Headless().SetShellHook([this](const std::string& url) {
      std::lock_guard<std::mutex> g(FLock);
      FOpened.push_back(url);
      return true;
    });
  }

  void TearDown() override {
    demos::SetScriptProbe(nullptr);
    Headless().SetShellHook(nullptr);
    SetMessageBoxHandler(FOldBox);
    Headless().MovePointer(0, 0);
    std::error_code ec;
    std::filesystem::remove_all(FTemp, ec);
  }

  // A private copy of a program's built folder (its data below "img/").
  std::string ProgramCopy(const std::string& program) {
    std::filesystem::path to = FTemp / program;
    std::filesystem::create_directories(to);
    std::filesystem::copy(std::filesystem::path(LVX_DEMO_ROOT) / program / "img", to / "img",
                          std::filesystem::copy_options::recursive);
    return to.string() + "/";
  }

  // Options for an in-process run: no recording, no scripted visitor.
  demos::TDemoOptions Options(const std::string& programFolder) {
    demos::TDemoOptions o;
    o.ProgramFolder = programFolder;
    o.Record = false;
    o.Visitor = false;
    o.OutDir = (FTemp / "out").string();
    o.CloseDelay = 100;
    return o;
  }

  std::vector<TMessageBoxRequest> Boxes() {
    std::lock_guard<std::mutex> g(FLock);
    return FBoxes;
  }
  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> g(FLock);
    return FOpened;
  }

  std::filesystem::path FTemp;
  std::mutex FLock;
  std::vector<TMessageBoxRequest> FBoxes;
  std::vector<std::string> FOpened;
  // Runs inside the message box, while the program still shows it.
  std::function<void(const TMessageBoxRequest&)> FOnBox;
  TMessageBoxHandler FOldBox;
};

// What the splash showed at one wait of a start-up script.
struct TScriptStep {
  uint32_t Wait = 0;
  int32_t Section = 0;
  int32_t Icon = 0;
  std::u16string Status;
  bool WaitMode = false;
  uint8_t SectionAlpha = 0;
  int32_t LoadingTime = 0;
  bool DrawOnTime = true;
  int32_t TotalParts = 0;
  int32_t PartComplite = 0;
  HWND Window = nullptr;
  int32_t Frames = 0;
};

// Snapshots GlobalSplash at each wait of the script, the status from the item
// *StatusIndex names (read at each wait: the entry point sets it).
inline std::shared_ptr<std::vector<TScriptStep>> RecordSteps(const int32_t* StatusIndex) {
  auto steps = std::make_shared<std::vector<TScriptStep>>();
  demos::SetScriptProbe([steps, StatusIndex](uint32_t ms) {
    TLumivex* s = GlobalSplash.load();
    if (!s) return;
    TScriptStep st;
    st.Wait = ms;
    st.Section = s->ProgressBarCurrentSection();
    st.Icon = s->ProgressIconCurrentItem();
    if (StatusIndex)
      if (auto item = s->TextData()->Items(*StatusIndex)) st.Status = item->Text();
    st.WaitMode = s->isWaitMode();
    st.SectionAlpha = static_cast<uint8_t>(s->ProgressBarSectionColor() >> 24);
    st.LoadingTime = s->LoadingSectionTime();
    st.DrawOnTime = s->ProgressBar()->BarDrawOnTime;
    st.TotalParts = s->ProgressBarTotalParts();
    st.PartComplite = s->ProgressBarPartComplite();
    st.Window = s->Handle();
    st.Frames = s->FrameNumber();
    steps->push_back(st);
  });
  return steps;
}

}  // namespace lvx::test
