// Files on disk as an accident or another user may leave them: FIFOs and
// devices where a file is expected, a link planted beside a file being saved,
// a file another process holds, pictures that decode to far more than their
// size, and errors that must say which file and why; and the order in which a
// save flushes the new file, renames it and flushes the folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/cursor_file_p.h"
#include "splash/lumivex.h"
#include "tools/lvx/files.h"
#include "tools/lvx/tool_error.h"

// After our headers: the system's fcntl.h defines LOCK_* macros that clash
// with names of the graphics layer.
#include <dlfcn.h>
#include <fcntl.h>

#include <mutex>

// The order in which a save makes things durable, seen from the system calls:
// this program defines fsync, fdatasync, rename and renameat itself, so the
// library's calls land here; each is written down (while recording is on)
// and passed to the C library's own.
namespace lvx::durability {

std::atomic<bool> gRecording{false};
std::mutex gMutex;
std::vector<std::string> gEvents;

void Record(std::string event) {
  std::lock_guard lock(gMutex);
  gEvents.push_back(std::move(event));
}

// "file PATH SIZE" or "folder PATH" for an open descriptor.
std::string Describe(int fd) {
  char path[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  const std::string name(path, n > 0 ? size_t(n) : 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "unknown " + name;
  if (S_ISDIR(st.st_mode)) return "folder " + name;
  return "file " + name + " " + std::to_string(st.st_size);
}

template <typename TFn>
TFn Real(const char* name) {
  return reinterpret_cast<TFn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace lvx::durability

extern "C" int fsync(int fd) {
  static const auto real = lvx::durability::Real<int (*)(int)>("fsync");
  if (lvx::durability::gRecording) lvx::durability::Record("fsync " + lvx::durability::Describe(fd));
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = lvx::durability::Real<int (*)(int)>("fdatasync");
  if (lvx::durability::gRecording) lvx::durability::Record("fsync " + lvx::durability::Describe(fd));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = lvx::durability::Real<int (*)(const char*, const char*)>("rename");
  if (lvx::durability::gRecording) lvx::durability::Record(std::string("rename ") + from + " " + to);
  return real(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
  static const auto real = lvx::durability::Real<int (*)(int, const char*, int, const char*)>("renameat");
  if (lvx::durability::gRecording) lvx::durability::Record(std::string("rename ") + from + " " + to);
  return real(fromDir, from, toDir, to);
}

namespace lvx {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

TBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A list of count opaque pictures of w x h.
std::unique_ptr<TImagesList> Pictures(int count, int w, int h) {
  auto list = TImagesList::Create();
  for (int i = 0; i < count; ++i) {
    auto bitmap = std::make_unique<TGPBitmap>(w, h);
    TGPGraphics g(bitmap.get());
    TGPSolidBrush brush(0xFF005AC8u | (uint32_t(40 * i) << 16));
    g.FillRectangle(brush, TGPRect{0, 0, w, h});
    list->Add(std::move(bitmap));
  }
  return list;
}

TBytes IconSetBytes(int count, int w, int h) {
  TMemoryStream m;
  Pictures(count, w, h)->SaveToStream(m);
  return m.Bytes();
}

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LVX_DISPLAY", "headless", 1);
    FDir = fs::temp_directory_path() /
           ("lvx-hostile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    FPreviousBox = SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      FBoxes.push_back(r);
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(FPreviousBox);
    SetDecodeBudget(kDefaultDecodeBudget);
    fs::remove_all(FDir);
  }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TGraphicsStartup FGraphics;
  fs::path FDir;
  std::vector<TMessageBoxRequest> FBoxes;
  TMessageBoxHandler FPreviousBox;
};

// A way to save a file and what it writes.
struct TSaver {
  std::string Name;
  std::function<void(const std::string&)> Save;
};

std::vector<TSaver> Savers() {
  return {
      {"lvx", [](const std::string& p) { tool::WriteWholeFile(p, std::string("written by lvx")); }},
      {"icon set", [](const std::string& p) { Pictures(2, 8, 8)->SaveToFile(p); }},
      {"animation",
       [](const std::string& p) {
         auto a = TAnimationFrames::Create();
         a->Add(std::make_unique<TGPBitmap>(4, 4));
         a->SaveToFile(p);
       }},
      {"full splash file",
       [](const std::string& p) {
         TLumivex* s = TLumivex::Create(16, 16, 96, 96);
         try {
           s->SaveToFile(p);
         } catch (...) {
           s->Free();
           throw;
         }
         s->Free();
       }},
  };
}

// A reader given a name, and whether it refused the file.
struct TReader {
  std::string Name;
  std::function<bool(const std::string&)> Refuses;
};

template <typename F>
bool Raises(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", DescribeError(e).c_str());
    return true;
  }
  return false;
}

std::vector<TReader> Readers() {
  return {
      {"file stream", [](const std::string& p) { return Raises([&] { TFileStream f(p, TFileMode::fmOpenRead); }); }},
      {"full splash file",
       [](const std::string& p) { return Raises([&] { TLumivex::CreateFullFrom(p, false)->Free(); }); }},
      {"icon set", [](const std::string& p) { return Raises([&] { TImagesList::CreateFrom(p); }); }},
      {"animation", [](const std::string& p) { return Raises([&] { TAnimationFrames::CreateFrom(p); }); }},
      {"picture", [](const std::string& p) { return TGPImage::FromFile(p)->GetLastStatus() != TStatus::Ok; }},
      {"cursor",
       [](const std::string& p) {
         TCursorImage image;
         std::string error;
         return !LoadCursorFile(p, 0, 0, TAlphaForm::Straight, image, &error);
       }},
      {"lvx", [](const std::string& p) { return Raises([&] { tool::ReadWholeFile(p); }); }},
  };
}

// Runs f in a child process that an alarm ends after 20 s, so a call that
// waits forever fails the test instead of hanging it. The child exits with 3
// when f returns true.
#define EXPECT_AT_ONCE(f, what)                              \
  EXPECT_EXIT(                                               \
      {                                                      \
        ::alarm(20);                                         \
        std::_Exit((f) ? 3 : 4);                             \
      },                                                     \
      ::testing::ExitedWithCode(3), "")                      \
      << what

TEST_F(HostileFilesTest, SpecialFilesAreRefusedAtOnceByEveryReader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    for (const TReader& r : Readers()) EXPECT_AT_ONCE(r.Refuses(path), r.Name + " of " + path);
  }
  // The refusal names the file and the cause.
  try {
    TImagesList::CreateFrom(fifo);
    ADD_FAILURE() << "a FIFO was read";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(fifo), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Not a regular file (a FIFO)"), std::string::npos) << e.what();
  }
}

TEST_F(HostileFilesTest, SpecialFilesAreRefusedAtOnceAsSaveTargets) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const TSaver& s : Savers()) {
    EXPECT_AT_ONCE(Raises([&] { s.Save(fifo); }), s.Name);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << s.Name << ": the FIFO was replaced";
  }
}

TEST_F(HostileFilesTest, ALinkPlantedWhereTheToolOnceMadeItsTemporaryFileIsNotFollowed) {
  const std::string victim = Path("victim"), target = Path("out.dat");
  WriteBytes(victim, {'k', 'e', 'e', 'p'});
  // The temporary names earlier versions of lvx used, guessable from the
  // process number.
  fs::create_symlink(victim, FDir / (".out.dat.lvx-" + std::to_string(::getpid())));
  tool::WriteWholeFile(target, std::string("new"));
  EXPECT_EQ(ReadBytes(victim), (TBytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadBytes(target), (TBytes{'n', 'e', 'w'}));
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the target became a link";
}

TEST_F(HostileFilesTest, EverySaveKeepsTheTargetsModeHonoursItsLockAndLeavesNothingBehind) {
  for (const TSaver& s : Savers()) {
    SCOPED_TRACE(s.Name);
    const std::string target = Path("target");
    WriteBytes(target, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    s.Save(target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(ReadBytes(target), (TBytes{'o', 'l', 'd'}));

    // Held by another Lumivex stream: refused, and the file stays as it is.
    const TBytes saved = ReadBytes(target);
    {
      TFileStream held(target, TFileMode::fmOpenRead);
      EXPECT_TRUE(Raises([&] { s.Save(target); }));
    }
    EXPECT_EQ(ReadBytes(target), saved);
    EXPECT_EQ(Names(), std::vector<std::string>{"target"});
    fs::remove(target);
  }
}

TEST_F(HostileFilesTest, EverySaveFlushesItsDataBeforeTheRenameAndTheFolderAfterIt) {
  const std::string folder = fs::canonical(FDir).string();
  for (const bool replacing : {true, false}) {
    for (const TSaver& s : Savers()) {
      SCOPED_TRACE(s.Name + (replacing ? ", replacing a file" : ", a new file"));
      const std::string target = Path("target");
      if (replacing) WriteBytes(target, {'o', 'l', 'd'});
      {
        std::lock_guard lock(durability::gMutex);
        durability::gEvents.clear();
      }
      durability::gRecording = true;
      s.Save(target);
      durability::gRecording = false;
      std::vector<std::string> events;
      {
        std::lock_guard lock(durability::gMutex);
        events = durability::gEvents;
      }
      // The new file, whole, is flushed; then renamed over the target; then
      // the folder is flushed, and nothing more.
      ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
      const std::string prefix = "fsync file " + folder + "/.lvx-";
      ASSERT_EQ(events[0].rfind(prefix, 0), 0u) << events[0];
      const size_t space = events[0].rfind(' ');
      const std::string temp = events[0].substr(11, space - 11);
      EXPECT_EQ(events[0].substr(space + 1), std::to_string(fs::file_size(target)));
      EXPECT_EQ(events[1], "rename " + temp + " " + folder + "/target");
      EXPECT_EQ(events[2], "fsync folder " + folder);
      EXPECT_EQ(Names(), std::vector<std::string>{"target"});
      fs::remove(target);
    }
  }
}

TEST_F(HostileFilesTest, TheDecodingBudgetStopsAFileWhosePicturesTogetherNeedTooMuch) {
  EXPECT_EQ(DecodeBudget(), kDefaultDecodeBudget);
  // Three pictures of 360,000 decoded bytes each; the third passes 1 MiB.
  const std::string icons = Path("Icons.dat");
  WriteBytes(icons, IconSetBytes(3, 300, 300));
  EXPECT_EQ(TImagesList::CreateFrom(icons)->Count(), 3);

  SetDecodeBudget(1024 * 1024);
  auto list = TImagesList::Create();
  try {
    list->LoadFromFile(icons);
    ADD_FAILURE() << "the budget held nothing back";
  } catch (const EDecodeBudget& e) {
    EXPECT_NE(std::string(e.what()).find("1048576"), std::string::npos) << e.what();
    EXPECT_EQ(e.Detail(), icons);
  }
  EXPECT_EQ(list->Count(), 2) << "the pictures before the one that passed the budget are kept";

  // One budget for a whole splash file: background, icons and animations together.
  TLumivex* s = TLumivex::Create(400, 400, 96, 96);
  s->SetIcons(Pictures(3, 100, 100));
  const std::string full = Path("FullData.dat");
  s->SaveToFile(full);
  s->Free();
  SetDecodeBudget(400 * 400 * 4 + 2 * 100 * 100 * 4);
  EXPECT_THROW(TLumivex::CreateFullFrom(full, false)->Free(), EDecodeBudget);
  SetDecodeBudget(400 * 400 * 4 + 3 * 100 * 100 * 4);
  TLumivex* loaded = TLumivex::CreateFullFrom(full, false);
  EXPECT_EQ(loaded->Icons()->Count(), 3);
  loaded->Free();
}

TEST_F(HostileFilesTest, ErrorsNameTheFileAndTheCause) {
  // An icon set cut inside its second entry.
  TBytes bytes = IconSetBytes(2, 8, 8);
  bytes.resize(bytes.size() - 5);
  const std::string icons = Path("Icons.dat");
  WriteBytes(icons, bytes);
  try {
    TImagesList::CreateFrom(icons);
    ADD_FAILURE() << "a cut icon set loaded";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
    EXPECT_EQ(e.Detail().rfind(icons + ": an icon-set entry of ", 0), 0u) << e.Detail();
    EXPECT_NE(e.Detail().find("runs past the end"), std::string::npos) << e.Detail();
  }

  // An empty icon set file: the message box of the format keeps its text and
  // names the file beside it.
  WriteBytes(icons, {});
  EXPECT_EQ(TImagesList::CreateFrom(icons)->Count(), 0);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, u"Unknown format.\r\nStream: Icons");
  EXPECT_EQ(FBoxes[0].Detail, icons);

  // A disk that fills up while a file is written.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  TFileStream disk(full, "Icons.dat");
  try {
    Pictures(1, 8, 8)->SaveToStream(disk);
    ADD_FAILURE() << "nothing failed on a full disk";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
    EXPECT_EQ(e.Detail(), "Icons.dat: " + std::string(std::strerror(ENOSPC)));
  }

  // A folder given as a file.
  fs::create_directory(FDir / "folder");
  try {
    TImagesList::CreateFrom(Path("folder"));
    ADD_FAILURE() << "a folder loaded";
  } catch (const EFileNotFound& e) {
    EXPECT_EQ(e.Detail(), Path("folder") + ": it is a folder, not a file");
  }

  // The tool shows the detail.
  const tool::TFailure f = tool::DescribeFailure(
      std::make_exception_ptr(EReadError(icons + ": an entry runs past the end")), icons);
  EXPECT_NE(f.Line.find("Stream read error (" + icons + ": an entry runs past the end)"), std::string::npos)
      << f.Line;
}

}  // namespace
}  // namespace lvx
