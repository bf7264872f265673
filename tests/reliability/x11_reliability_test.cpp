// The splash on a real X server (a private Xvfb): a hundred create, start,
// close and free cycles leave the process and the server as they were, counted
// by the server itself through the X-Resource extension; and a server that goes
// away under a running splash ends that splash without taking the host down.

#include <gtest/gtest.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/window/window_p.h"
#include "tests/platform/window/x11/xserver.h"
#include "tests/reliability/reliability_support.h"

namespace lvx::reliability {
namespace {

using x11test::TXServer;

constexpr int kX11Cycles = 100;
constexpr int64_t kResidentSlackKiB = 8 * 1024;

template <typename T>
struct TFree {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

// What the server holds for all its clients together.
struct TServerCounts {
  int Clients = 0;
  int TopLevelWindows = 0;
  int64_t PixmapBytes = 0;
  std::map<std::string, int> Resources;  // by resource type

  std::string Describe() const {
    std::string s = std::to_string(Clients) + " clients, " + std::to_string(TopLevelWindows) + " top-level windows, " +
                    std::to_string(PixmapBytes) + " pixmap bytes;";
    for (const auto& [type, count] : Resources) s += " " + type + " " + std::to_string(count);
    return s;
  }
};

std::string AtomName(xcb_connection_t* c, xcb_atom_t atom) {
  TReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!r) return "atom " + std::to_string(atom);
  return std::string(xcb_get_atom_name_name(r.get()), static_cast<size_t>(xcb_get_atom_name_name_length(r.get())));
}

// Asks the server (X-Resource) what every client holds. The connection asking
// is one of the clients; it holds the same before and after.
TServerCounts CountServer(TXServer& x) {
  xcb_connection_t* c = x.Conn();
  TServerCounts counts;
  TReply<xcb_res_query_version_reply_t> version(
      xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
  TReply<xcb_res_query_clients_reply_t> clients(xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr));
  if (!clients) return counts;
  const xcb_res_client_t* list = xcb_res_query_clients_clients(clients.get());
  counts.Clients = xcb_res_query_clients_clients_length(clients.get());
  for (int i = 0; i < counts.Clients; ++i) {
    const uint32_t base = list[i].resource_base;
    TReply<xcb_res_query_client_resources_reply_t> resources(
        xcb_res_query_client_resources_reply(c, xcb_res_query_client_resources(c, base), nullptr));
    if (resources) {
      const xcb_res_type_t* types = xcb_res_query_client_resources_types(resources.get());
      for (int t = 0; t < xcb_res_query_client_resources_types_length(resources.get()); ++t)
        counts.Resources[AtomName(c, types[t].resource_type)] += static_cast<int>(types[t].count);
    }
    TReply<xcb_res_query_client_pixmap_bytes_reply_t> bytes(
        xcb_res_query_client_pixmap_bytes_reply(c, xcb_res_query_client_pixmap_bytes(c, base), nullptr));
    if (bytes) counts.PixmapBytes += (int64_t{bytes->bytes_overflow} << 32) + bytes->bytes;
  }
  TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x.Root()), nullptr));
  if (tree) counts.TopLevelWindows = xcb_query_tree_children_length(tree.get());
  return counts;
}

// One Xvfb for the process: the window system binds to the first display it
// is given for the life of the process.
TXServer* SharedServer(std::string& error) {
  static std::unique_ptr<TXServer> server = [] {
    auto s = std::make_unique<TXServer>();
    if (s->Start()) {
      setenv("DISPLAY", s->Display().c_str(), 1);
      setenv("LVX_DISPLAY", "x11", 1);
    }
    return s;
  }();
  error = server->Error();
  return server->Conn() ? server.get() : nullptr;
}

class X11LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    std::string error;
    FServer = SharedServer(error);
    ASSERT_NE(FServer, nullptr) << error;
    ASSERT_EQ(ActiveDisplay(), TDisplayKind::X11) << "the window system did not take the X server";
    FFile = RichSplashFile();
  }

  void Cycle(int i) {
    TEndWatch w;
    FFile->SetPosition(0);
    TLumivex* s = i % 2 ? TLumivex::CreateFullFrom(*FFile, false) : TLumivex::Create(160, 90, 96, 96);
    s->SetTimerInterval(10);
    s->SetFadeSpeed(255);
    w.Attach(s);
    s->StartSplash();
    ASSERT_TRUE(WaitUntil([&] { return w.Frames.load() >= 2 || w.Destroyed.load() > 0; }, std::chrono::seconds(10)))
        << "cycle " << i << ": no frames";
    ASSERT_EQ(w.Destroyed.load(), 0) << "cycle " << i << ": the splash ended by itself";
    s->CloseSplash(-1, true);
    ASSERT_TRUE(w.WaitDestroyed()) << "cycle " << i << ": the splash did not free itself";
  }

  TGraphicsStartup FGraphics;
  TXServer* FServer = nullptr;
  std::unique_ptr<TMemoryStream> FFile;
};

TEST_F(X11LifecycleTest, HundredCyclesLeaveTheProcessAndTheServerWhereTheyWere) {
  const int threads = Measure().Threads;
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Cycle(i));
  ASSERT_TRUE(WaitForThreadCount(threads));
  const TResources before = Measure();
  const std::string filesBefore = OpenFiles();
  const TServerCounts serverBefore = CountServer(*FServer);
  ASSERT_GT(serverBefore.Clients, 0) << "the server does not answer X-Resource queries";
  {
    // The counts see a running splash: its thread's connection and its window.
    TEndWatch w;
    TLumivex* s = TLumivex::Create(160, 90, 96, 96);
    s->SetTimerInterval(10);
    w.Attach(s);
    s->StartSplash();
    ASSERT_TRUE(WaitUntil([&] { return w.Frames.load() >= 2; }, std::chrono::seconds(10)));
    const TServerCounts during = CountServer(*FServer);
    EXPECT_EQ(during.Clients, serverBefore.Clients + 1);
    EXPECT_EQ(during.TopLevelWindows, serverBefore.TopLevelWindows + 1);
    EXPECT_GT(during.Resources.at("WINDOW"), serverBefore.Resources.at("WINDOW"));
    s->CloseSplash(-1, true);
    ASSERT_TRUE(w.WaitDestroyed());
    ASSERT_TRUE(WaitForThreadCount(before.Threads));
  }

  for (int i = 0; i < kX11Cycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle(i));
  EXPECT_TRUE(WaitForThreadCount(before.Threads)) << "splash threads still running";
  const TResources after = Measure();
  const TServerCounts serverAfter = CountServer(*FServer);

  std::printf(
      "x11 lifecycle: %d cycles\n  process before: %s\n  process after:  %s\n  server before:  %s\n"
      "  server after:   %s\n",
      kX11Cycles, Describe(before).c_str(), Describe(after).c_str(), serverBefore.Describe().c_str(),
      serverAfter.Describe().c_str());
  EXPECT_EQ(after.Fds, before.Fds) << "before:\n" << filesBefore << "after:\n" << OpenFiles();
  EXPECT_EQ(after.Threads, before.Threads);
  if (!kSanitized) {
    EXPECT_LE(after.ResidentKiB, before.ResidentKiB + kResidentSlackKiB);
  }
  EXPECT_EQ(serverAfter.Clients, serverBefore.Clients) << "X connections left open";
  EXPECT_EQ(serverAfter.TopLevelWindows, serverBefore.TopLevelWindows);
  EXPECT_EQ(serverAfter.PixmapBytes, serverBefore.PixmapBytes);
  EXPECT_EQ(serverAfter.Resources, serverBefore.Resources);
}

// Runs in a process of its own (a death test), with an Xvfb of its own, since
// a process keeps the first display it was given. Returns the reason it
// failed, or "" when all went well.
std::string ServerLoss() {
  TXServer server;
  if (!server.Start()) return server.Error();
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("LVX_DISPLAY", "x11", 1);
  if (ActiveDisplay() != TDisplayKind::X11) return "the window system did not take the X server";
  TGraphicsStartup graphics;
  const TResources before = Measure();

  TEndWatch w;
  TLumivex* s = TLumivex::Create(200, 100, 96, 96);
  s->SetTimerInterval(10);
  w.Attach(s);
  s->StartSplash();
  if (!WaitUntil([&] { return w.Frames.load() >= 3; }, std::chrono::seconds(10))) return "the splash composed nothing";

  server.Kill();
  if (!w.WaitDestroyed()) return "the splash did not free itself after the server went away";
  if (!WaitForThreadCount(before.Threads)) return "the splash thread did not end";
  if (Measure().Fds != before.Fds) return "the splash's connection was left open";

  // The host goes on: a splash started now cannot make its window and frees itself.
  std::atomic<bool> hadWindow{true};
  TEndWatch later;
  TLumivex* next = TLumivex::Create(200, 100, 96, 96);
  later.Attach(next);
  next->SetonDestroySplash([&](TLumivex* sender) {
    hadWindow = sender->Handle() != nullptr;
    ++later.Destroyed;
  });
  next->StartSplash();
  if (!later.WaitDestroyed()) return "a splash started without a server did not free itself";
  if (hadWindow.load()) return "a splash made a window without a server";
  if (later.Frames.load() != 0) return "a splash composed frames without a server";
  if (!WaitForThreadCount(before.Threads)) return "the second splash thread did not end";
  return "";
}

[[noreturn]] void ServerLossScenario() {
  const std::string failure = ServerLoss();
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  std::exit(failure.empty() ? 0 : 1);
}

TEST(X11FaultTest, ServerGoingAwayEndsTheSplashWhichFreesItselfAndTheHostGoesOn) {
  if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ServerLossScenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lvx::reliability
