// The application object: its forms, the message loop, the activation event,
// error reports, the application-wide cursor and work queued for the main thread.

#include <algorithm>

#include "platform/app/forms.h"
#include "platform/app/forms_p.h"
#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/window/window_p.h"

namespace lvx {

TApplication* Application = nullptr;

extern const char* const kFormClassName;
extern const char* const kHintClassName;
const char* const kFormClassName = "LvxForm";
const char* const kHintClassName = "LvxHintWindow";

namespace {

const char* const kAppClassName = "LvxApplication";
constexpr uint32_t kQueueMessage = WM_USER + 2;

intptr_t HintWndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  // A tooltip never takes the pointer's shape from its own class.
  if (Message == WM_SETCURSOR) return 1;
  return DefWindowProc(Window, Message, WParam, LParam);
}

void RegisterOnce(const char* name, TWndProc proc, uint32_t style) {
  TWndClass wc{};
  wc.style = style;
  wc.wndProc = proc;
  wc.className = name;
  // A class left behind by an earlier application object of this process has
  // the same procedure; using it is what registering again would give.
  RegisterClass(wc);
}

}  // namespace

// The window classes of forms and their tooltips; forms made without an
// application (the message box's dialog) need them too.
void RegisterFormClasses() {
  RegisterOnce(kFormClassName, &TForm::FormWndProc, CS_DBLCLKS);
  RegisterOnce(kHintClassName, &HintWndProc, 0);
}

TApplication::TApplication() : FThread(std::this_thread::get_id()) {
  if (Application) throw Exception("An application object exists already");
  RegisterFormClasses();
  RegisterOnce(kAppClassName, &TApplication::AppWndProc, 0);
  FAppWindow = CreateWindowEx(0, kAppClassName, u"", WS_POPUP, 0, 0, 1, 1);
  if (!FAppWindow) throw Exception("Cannot create the application window");
  SetWindowLongPtr(FAppWindow, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  RegisterWindow(FAppWindow);
  Application = this;
}

TApplication::~TApplication() {
  std::vector<std::unique_ptr<TForm>> forms = std::move(FForms);
  FForms.clear();
  if (FMainForm && GetApplicationWindow() == FMainForm->Handle()) SetApplicationWindow(nullptr);
  FMainForm = nullptr;
  FHandle.store(nullptr);
  forms.clear();
  for (auto& t : FTimeouts) KillTimer(FAppWindow, t.first);
  FTimeouts.clear();
  SetWindowLongPtr(FAppWindow, GWLP_USERDATA, 0);
  DestroyWindow(FAppWindow);
  {
    std::lock_guard<std::mutex> g(FLock);
    FWindows.clear();
    FQueue.clear();
    FOnActivate = nullptr;
  }
  UnregisterClass(kFormClassName);
  UnregisterClass(kHintClassName);
  UnregisterClass(kAppClassName);
  if (Application == this) Application = nullptr;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> Form) {
  TForm* f = Form.get();
  FForms.push_back(std::move(Form));
  if (!FMainForm) {
    FMainForm = f;
    FHandle.store(f->Handle());
    // A splash that goes away gives this window the foreground.
    SetApplicationWindow(f->Handle());
  }
}

void TApplication::FormDestroyed(TForm* Form) {
  if (FMainForm == Form) {
    FMainForm = nullptr;
    if (GetApplicationWindow() == Form->Handle()) SetApplicationWindow(nullptr);
    FHandle.store(nullptr);
  }
}

void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  while (!FTerminated) {
    TMsg msg{};
    int r = GetMessage(msg);
    if (r == 0) break;
    if (r < 0) continue;
    Dispatch(msg);
  }
}

void TApplication::ProcessMessages() {
  TMsg msg{};
  while (PeekMessage(msg, nullptr, true)) {
    if (msg.message == WM_QUIT) {
      FTerminated = true;
      break;
    }
    Dispatch(msg);
  }
}

void TApplication::Dispatch(const TMsg& Msg) {
  try {
    TranslateMessage(Msg);
    DispatchMessage(Msg);
  } catch (...) {
    HandleException(nullptr);
  }
}

void TApplication::Terminate() {
  if (FTerminated) return;
  FTerminated = true;
  PostQuitMessage(0);
}

void TApplication::SetOnActivate(TNotifyEvent Value) {
  std::lock_guard<std::mutex> g(FLock);
  FOnActivate = std::move(Value);
}

TNotifyEvent TApplication::OnActivate() const {
  std::lock_guard<std::mutex> g(FLock);
  return FOnActivate;
}

void TApplication::Activated(TForm*, HWND Previous) {
  // Switching between windows of this process does not activate the
  // application; coming from nothing or from another program does.
  if (Previous && IsWindow(Previous)) return;
  if (TNotifyEvent e = OnActivate()) e(this);
}

void TApplication::SetCursor(TCursor Value) {
  FCursor = Value;
  if (Value != crDefault) {
    ::lvx::SetCursor(CursorHandle(Value));
    return;
  }
  // Back to the controls' own shapes: ask the form under the pointer.
  TPoint pt{};
  GetCursorPos(pt);
  for (auto& f : FForms) {
    TRect r{};
    if (!f->Visible() || !GetWindowRect(f->Handle(), r)) continue;
    if (pt.X >= r.Left && pt.X < r.Right && pt.Y >= r.Top && pt.Y < r.Bottom) {
      f->SetCursorShape();
      return;
    }
  }
  ::lvx::SetCursor(CursorHandle(crDefault));
}

int TApplication::MessageBox(const std::u16string& Text, const std::u16string& Caption, uint32_t Flags) {
  return ::lvx::MessageBox(Text, Caption, Flags);
}

void TApplication::HandleException(TComponent*) {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageBox(u"Unknown error.", FTitle, MB_OK | MB_ICONERROR);
  }
}

void TApplication::ShowException(const std::exception& E) {
  std::u16string text = Utf8ToUtf16(E.what());
  // The class library ends every reported message with a full stop.
  if (!text.empty() && text.back() > u'.') text.push_back(u'.');
  // The library's errors carry which file and why beside their message.
  const auto* error = dynamic_cast<const Exception*>(&E);
  ::lvx::MessageBox(text, FTitle, MB_OK | MB_ICONERROR, error ? error->Detail() : std::string());
}

void TApplication::Queue(std::function<void()> Proc) {
  std::lock_guard<std::mutex> g(FLock);
  FQueue.push_back(std::move(Proc));
  if (!FQueuePosted) FQueuePosted = PostMessage(FAppWindow, kQueueMessage, 0, 0);
}

void TApplication::RunQueued() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> g(FLock);
    work.swap(FQueue);
    FQueuePosted = false;
  }
  for (auto& proc : work) {
    try {
      proc();
    } catch (...) {
      HandleException(nullptr);
    }
  }
}

void TApplication::SetTimeout(uint32_t Ms, std::function<void()> Proc) {
  uintptr_t id = FNextTimeout++;
  FTimeouts.emplace_back(id, std::move(Proc));
  SetTimer(FAppWindow, id, Ms);
}

intptr_t TApplication::AppWndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  auto* self = reinterpret_cast<TApplication*>(GetWindowLongPtr(Window, GWLP_USERDATA));
  if (!self) return DefWindowProc(Window, Message, WParam, LParam);
  if (Message == kQueueMessage) {
    self->RunQueued();
    return 0;
  }
  if (Message == WM_TIMER) {
    KillTimer(Window, WParam);
    auto it =
        std::find_if(self->FTimeouts.begin(), self->FTimeouts.end(), [&](const auto& t) { return t.first == WParam; });
    if (it == self->FTimeouts.end()) return 0;
    std::function<void()> proc = std::move(it->second);
    self->FTimeouts.erase(it);
    proc();
    return 0;
  }
  return DefWindowProc(Window, Message, WParam, LParam);
}

void TApplication::RegisterWindow(HWND Window) {
  std::lock_guard<std::mutex> g(FLock);
  FWindows.push_back(Window);
}

void TApplication::UnregisterWindow(HWND Window) {
  std::lock_guard<std::mutex> g(FLock);
  FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), Window), FWindows.end());
}

bool TApplication::OwnsWindow(HWND Window) const {
  std::lock_guard<std::mutex> g(FLock);
  return std::find(FWindows.begin(), FWindows.end(), Window) != FWindows.end();
}

}  // namespace lvx
