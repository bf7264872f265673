#include "tests/reliability/reliability_support.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <thread>

#include "platform/graphics/graphics.h"

namespace lvx::reliability {

namespace {

// The desktop's reduced-motion wish is fixed for these programs. Asking a
// session bus for it would leave GLib's D-Bus worker thread in the process
// for good, and the thread counts would take it for a splash's.
const bool kMotionFixed = [] { return ::setenv("LVX_REDUCED_MOTION", "0", 1) == 0; }();

// Entries of a /proc folder, "." and ".." not counted.
int CountEntries(const char* path) {
  DIR* d = ::opendir(path);
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n;
}

// The process's threads as the kernel counts them. A listing of
// /proc/self/task is no good for this: while one thread exits, the listing
// can stop early and miss those that come after it.
int CountThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

}  // namespace

TResources Measure() {
  // The text engine's one-off warm-up thread belongs to the program's
  // start-up, not to a splash: it is over before anything is counted.
  TGraphicsStartup::AwaitWarmUp();
  // A thread just joined (the warm-up's, or a splash's) is still counted
  // while the kernel finishes its exit: wait until the count holds still.
  int threads = CountThreads();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int same = 0; same < 10 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int now = CountThreads();
    same = now == threads ? same + 1 : 0;
    threads = now;
  }
  ::malloc_trim(0);
  TResources r;
  // The descriptor of the listing itself is counted too; it is there in every
  // measurement alike.
  r.Fds = CountEntries("/proc/self/fd");
  r.Threads = threads;
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  r.ResidentKiB = resident * (::sysconf(_SC_PAGESIZE) / 1024);
  return r;
}

std::string Describe(const TResources& r) {
  return std::to_string(r.Fds) + " descriptors, " + std::to_string(r.Threads) + " threads, " +
         std::to_string(r.ResidentKiB) + " KiB resident";
}

std::string OpenFiles() {
  std::string out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    out += std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?") + "\n";
  }
  ::closedir(d);
  return out;
}

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool WaitForThreadCount(int count, std::chrono::milliseconds timeout) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer starts a background thread of its own once the first other
  // thread has run; it stays for the life of the process and is not ours.
  count += 1;
#endif
  return WaitUntil(
      [count] {
        const int n = CountThreads();
        return n > 0 && n <= count;
      },
      timeout);
}

TWatchdog::TWatchdog(std::chrono::seconds limit, std::string what) {
  FThread = std::thread([this, limit, what = std::move(what)] {
    std::unique_lock<std::mutex> lk(FLock);
    if (!FDone.wait_for(lk, limit, [this] { return FDismissed; })) {
      std::fprintf(stderr, "watchdog: %s did not finish within %lld s: deadlock or hang\n", what.c_str(),
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::abort();
    }
  });
}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FDismissed = true;
  }
  FDone.notify_all();
  FThread.join();
}

TFatalLog::TFatalLog() {
  TThread::SetUnhandledExceptionHook([this](std::exception_ptr e) {
    std::string what = "a non-standard exception";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
    std::lock_guard<std::mutex> g(FLock);
    FText += what + "\n";
  });
}

TFatalLog::~TFatalLog() { TThread::SetUnhandledExceptionHook(nullptr); }

std::string TFatalLog::Text() {
  std::lock_guard<std::mutex> g(FLock);
  return FText;
}

std::unique_ptr<TGPBitmap> Picture(int32_t width, int32_t height, uint32_t argb) {
  auto b = std::make_unique<TGPBitmap>(width, height);
  TGPGraphics g(b.get());
  g.Clear(argb);
  return b;
}

std::unique_ptr<TMemoryStream> IconSetStream(int count) {
  auto list = TImagesList::Create();
  for (int i = 0; i < count; ++i) list->Add(Picture(8 + 2 * i, 12, 0xFF000000u | (0x2040F0u >> i)));
  auto stream = std::make_unique<TMemoryStream>();
  list->SaveToStream(*stream);
  stream->SetPosition(0);
  return stream;
}

std::unique_ptr<TAnimationFrames> Animation(int frames, int32_t left, int32_t top) {
  auto a = TAnimationFrames::Create();
  for (int i = 0; i < frames; ++i) a->Add(Picture(12, 12, 0xFF00C000u + static_cast<uint32_t>(40 * i)));
  a->SetPositionLeft(left);
  a->SetPositionTop(top);
  a->SetDelayBetweenImages(1);
  a->SetDelayBetweenPassage(2);
  return a;
}

std::unique_ptr<TMemoryStream> RichSplashFile() {
  TLumivex* s = TLumivex::Create(240, 120, 96, 96);
  auto stream = std::make_unique<TMemoryStream>();
  try {
    s->SetSplashFormCaption(u"Reliability");
    s->SetFadeSpeed(255);
    s->SetTimerInterval(10);
    {
      auto bar = s->ProgressBar();
      bar->BarVisible = true;
      bar->BarBox = TGPRect{10, 96, 220, 12};
      bar->BarColor = 0xFF3070C0;
      bar->BarBorderColor = 0xFFE0E0E0;
    }
    s->SetProgressBarSectionsCount(4);
    TTextItemList* texts = s->TextData();
    for (int i = 0; i < 2; ++i) {
      auto item = texts->Items(texts->AddNewItem());
      item->SetVisible(true);
      item->SetVisibleShadow(i == 0);
      item->SetText(i == 0 ? u"Loading modules" : u"v1.0");
      item->SetTextBox(TGPRect{10, 10 + 30 * i, 220, 24});
      item->SetColor(0xFFFFFFFF);
      item->SetFontName(u"DejaVu Sans");
      item->SetFontSize(11);
    }
    auto icons = IconSetStream(3);
    s->Icons()->LoadFromStream(*icons);
    s->SetIconPosLeft(10);
    s->SetIconPosTop(70);
    s->SetIconAnimation(iaFade);
    auto animation = Animation(3, 200, 20);
    s->AnimationsAdd(animation.get());
    s->SaveToStream(*stream);
  } catch (...) {
    s->Free();
    throw;
  }
  s->Free();
  stream->SetPosition(0);
  return stream;
}

void TEndWatch::Attach(TLumivex* s) {
  s->SetonDestroySplash([this](TLumivex*) { Destroyed.fetch_add(1); });
  s->SetonAfterDraw([this](TLumivex*, TGPGraphics*) { Frames.fetch_add(1); });
}

bool TEndWatch::WaitDestroyed(std::chrono::milliseconds timeout) const {
  return WaitUntil([this] { return Destroyed.load() > 0; }, timeout);
}

}  // namespace lvx::reliability
