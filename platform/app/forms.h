#pragma once
// The host framework of the demo programs: an application object, forms,
// labels and buttons, in the manner of the platform's class library, built on
// the window layer and the graphics layer.
//
// A form is a real top-level window of the window layer (title bar and sizing
// frame come from the window manager). It paints its client area into a bitmap
// with the graphics layer and shows it with UpdateLayeredWindow at full
// opacity, because a window of our window layer shows only the pictures it is
// given; so forms look the same on X11 and on the headless display.
//
// Threads. The application object, its forms and their controls belong to the
// thread that made the application (the main thread): call them there. The
// members marked "any thread" are the ones a splash thread's handler may call
// (the activation handler, enabling a form, queueing work for the main thread,
// the main form's window). The framework takes no lock of anyone else's; its
// own small mutex guards only the any-thread state.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/msgbox.h"
#include "platform/graphics/graphics.h"
#include "platform/window/display.h"

namespace lvx {

class TApplication;
class TForm;
struct TMsg;  // the window system's message (private to the library)

// ---- colours and cursors of the class library ----

// A colour reference 0x00BBGGRR, or a system colour (clSystemColor | index).
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// Opaque ARGB of a colour reference or a system colour.
TARGB ColorToARGB(TColor Color);

// The class library's cursor identifiers (not window-layer handles).
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHandPoint = -21;

// The window-layer cursor for an identifier; crDefault is the arrow, crNone 0.
HCURSOR CursorHandle(TCursor Cursor);

// ---- components and events ----

class TComponent {
 public:
  TComponent() = default;
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value) { FName = std::move(Value); }
  // A value for the program's own use.
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

 private:
  std::u16string FName;
  intptr_t FTag = 0;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;
// A key pressed (a virtual-key code); setting Key to 0 consumes it.
using TKeyEvent = std::function<void(TComponent* Sender, uint16_t& Key)>;

enum TFontStyleFlag : int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t RUSSIAN_CHARSET = 204;

// A font: family, character height in pixels (the em size), style flags
// (TFontStyleFlag, combined by OR), colour and character set (kept for the
// record: text is Unicode, so every set is available).
class TFont {
 public:
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  int32_t Style() const { return FStyle; }
  void SetStyle(int32_t Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  uint8_t Charset() const { return FCharset; }
  void SetCharset(uint8_t Value) { FCharset = Value; }
  void Assign(const TFont& Source);
  // Called after every change (the owner repaints).
  std::function<void()> OnChange;

  // The graphics-layer font. Families that are not installed are looked up
  // among metric-compatible ones ("Times New Roman" draws with Liberation
  // Serif, "Verdana" with DejaVu Sans) before the generic fallback.
  TGPFont MakeFont() const;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::u16string FName = u"MS Sans Serif";
  int32_t FHeight = 11;
  int32_t FStyle = 0;
  TColor FColor = clWindowText;
  uint8_t FCharset = DEFAULT_CHARSET;
};

// ---- controls ----

enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;

// A control on a form: a rectangle in the form's client coordinates that
// paints itself and takes the mouse. The form owns its controls.
class TControl : public TComponent {
 public:
  // A control of Parent; TForm::Add makes one and hands it to the form.
  explicit TControl(TForm* Parent);

  TForm* Parent() const { return FParent; }
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TGPRect BoundsRect() const { return TGPRect{FLeft, FTop, FWidth, FHeight}; }
  // Which parent edges the control keeps its distance to when the form is resized.
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value) { FAnchors = Value; }

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  const std::u16string& Caption() const { return FCaption; }
  void SetCaption(std::u16string Value);
  // The tooltip, shown after the pointer rests on the control when ShowHint is set.
  const std::u16string& Hint() const { return FHint; }
  void SetHint(std::u16string Value) { FHint = std::move(Value); }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }
  TFont* Font() { return &FFont; }
  const TFont* Font() const { return &FFont; }
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value) { FCursor = Value; }
  // The position among the focusable controls of the form (lower first).
  int32_t TabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t Value) { FTabOrder = Value; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  // Raises OnClick as a click of the mouse would.
  virtual void Click();
  void DblClick();
  // Asks the form to repaint.
  void Invalidate();

  // Paints the control; G is translated to the control's top-left corner and
  // clipped to its rectangle.
  virtual void Paint(TGPGraphics& G) = 0;
  virtual bool CanFocus() const { return false; }
  bool Focused() const;
  bool MouseInside() const { return FMouseInside; }
  bool Pressed() const { return FPressed; }

 protected:
  // Called by the form for the keys it routes to this control.
  virtual void KeyDown(int Key);
  // Called after the caption or the font changed.
  virtual void TextChanged() {}

 private:
  friend class TForm;
  TForm* FParent;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAnchors FAnchors = akLeft | akTop;
  bool FVisible = true;
  bool FEnabled = true;
  std::u16string FCaption;
  std::u16string FHint;
  bool FShowHint = false;
  TFont FFont;
  TCursor FCursor = crDefault;
  int32_t FTabOrder = 0;
  bool FMouseInside = false;
  bool FPressed = false;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Text on the form. The caption may hold several lines ("\n" between them).
class TLabel : public TControl {
 public:
  explicit TLabel(TForm* Parent);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  // With AutoSize the label takes the size of its caption whenever the caption
  // or the font changes.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The size the caption takes in the label's font.
  TSize TextExtent() const;

  void Paint(TGPGraphics& G) override;

 protected:
  void TextChanged() override { AdjustSize(); }

 private:
  void AdjustSize();
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FAutoSize = true;
  bool FWordWrap = false;
};

// A push button: a click with the left button, or Space or Enter while it has
// the focus, raises OnClick.
class TButton : public TControl {
 public:
  explicit TButton(TForm* Parent);
  void Paint(TGPGraphics& G) override;
  bool CanFocus() const override { return Enabled() && Visible(); }

 protected:
  void KeyDown(int Key) override;
};

// ---- forms ----

enum TPosition { poDesigned, poDesktopCenter };

// The width and height the window manager's frame adds to a form's client
// area, for forms sized by their outer size (a 4-pixel sizing border on each
// side and a 26-pixel title bar).
inline constexpr int32_t kFormFrameWidth = 8;
inline constexpr int32_t kFormFrameHeight = 34;
inline constexpr int32_t kFormBorder = 4;
inline constexpr int32_t kFormCaptionHeight = 26;

class TForm : public TComponent {
 public:
  // Creates the form's window, hidden, on the calling thread (the application's).
  explicit TForm(TApplication* Owner);
  ~TForm() override;

  TApplication* Owner() const { return FOwner; }
  // The form's window. Any thread.
  HWND Handle() const { return FHandle; }

  const std::u16string& Caption() const { return FCaption; }
  void SetCaption(std::u16string Value);
  int32_t ClientWidth() const { return FClientWidth; }
  int32_t ClientHeight() const { return FClientHeight; }
  void SetClientWidth(int32_t Value) { SetClientSize(Value, FClientHeight); }
  void SetClientHeight(int32_t Value) { SetClientSize(FClientWidth, Value); }
  // Resizes the client area; anchored controls follow the right and bottom edges.
  void SetClientSize(int32_t AWidth, int32_t AHeight);
  // The outer size: the client area and the frame around it.
  int32_t Width() const { return FClientWidth + kFormFrameWidth; }
  int32_t Height() const { return FClientHeight + kFormFrameHeight; }
  void SetWidth(int32_t Value) { SetClientSize(Value - kFormFrameWidth, FClientHeight); }
  void SetHeight(int32_t Value) { SetClientSize(FClientWidth, Value - kFormFrameHeight); }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The default font of the form; controls made afterwards start with a copy.
  TFont* Font() { return &FFont; }

  // A disabled form takes no mouse or key input. Any thread.
  bool Enabled() const;
  void SetEnabled(bool Value);
  bool Visible() const;
  // Shows the form (centred on the desktop the first time when Position says
  // so) and makes it the active window.
  void Show();
  void Hide();
  // Closing the main form ends the application's message loop; any other form is hidden.
  void Close();

  TNotifyEvent OnCreate;
  TNotifyEvent OnClose;
  // With KeyPreview set, OnKeyDown sees every key before the active control does.
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }
  TKeyEvent OnKeyDown;

  // Makes a control of type T on this form, which owns it; returns it.
  template <typename T>
  T* Add() {
    auto control = std::make_unique<T>(this);
    T* result = control.get();
    FControls.push_back(std::move(control));
    Invalidate();
    return result;
  }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }
  // The topmost visible control at a client point, or null.
  TControl* ControlAt(int32_t X, int32_t Y) const;
  TControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TControl* Value);
  // The control the pointer is over, or null.
  TControl* HoverControl() const { return FHover; }
  // The tooltip shown now (empty when none).
  std::u16string ShownHint() const;

  // Schedules a repaint; several requests make one.
  void Invalidate();
  // Paints now and shows the picture (when the form is visible).
  void Repaint();
  // The last picture painted (for tests and tools); null before the first paint.
  const TGPBitmap* Picture() const { return FPicture.get(); }

  // Raises OnCreate; what the application does right after making the form.
  void DoCreate();

 private:
  friend class TControl;
  friend class TApplication;
  friend void RegisterFormClasses();
  static intptr_t FormWndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam);
  intptr_t WndProc(uint32_t Message, uintptr_t WParam, intptr_t LParam);
  void Paint();
  void ApplyAnchors(int32_t AWidth, int32_t AHeight);
  void MouseMove(int32_t X, int32_t Y);
  void MouseLeave();
  void MouseDown(int32_t X, int32_t Y, bool Double);
  void MouseUp(int32_t X, int32_t Y);
  void KeyDown(int Key);
  void SetCursorShape();
  void FocusNext(bool Backward);
  void StartHint(TControl* Control);
  void ShowHintWindow();
  void HideHintWindow();
  void CheckWindowSize();

  TApplication* FOwner;
  HWND FHandle = nullptr;
  std::u16string FCaption;
  int32_t FClientWidth = 320;
  int32_t FClientHeight = 240;
  TPosition FPosition = poDesigned;
  TColor FColor = clBtnFace;
  TFont FFont;
  bool FPlaced = false;
  bool FPaintPosted = false;
  std::vector<std::unique_ptr<TControl>> FControls;
  TControl* FHover = nullptr;
  TControl* FPressedControl = nullptr;
  TControl* FActiveControl = nullptr;
  std::unique_ptr<TGPBitmap> FPicture;
  // The tooltip: the control whose hint is pending or shown, and its window.
  TControl* FHintControl = nullptr;
  HWND FHintWindow = nullptr;
  std::u16string FHintText;
  bool FDestroying = false;
  bool FKeyPreview = false;
};

// ---- the application ----

class TApplication : public TComponent {
 public:
  // Makes the process's application object (Application points at it until
  // it is destroyed) on the calling thread, which becomes the main thread.
  TApplication();
  // Destroys the forms, then the application's own window.
  ~TApplication() override;

  void Initialize() {}
  // Makes a form of type T, stores it in Reference before its creation handler
  // runs (as the class library does), raises OnCreate, and makes the first
  // form the main form. An exception from the creation handler is reported
  // (HandleException) and the form stays.
  template <typename T>
  void CreateForm(T*& Reference) {
    auto form = std::make_unique<T>(this);
    Reference = form.get();
    TForm* f = form.get();
    AdoptForm(std::move(form));
    f->DoCreate();
  }
  // Shows the main form and runs the message loop until the main form closes
  // (or Terminate). Exceptions from handlers are reported and the loop goes on.
  void Run();
  // Handles every message waiting for the main thread, without waiting.
  void ProcessMessages();
  // Ends the message loop. Main thread.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  TForm* MainForm() const { return FMainForm; }
  // The main form's window; null before the main form exists and after it is
  // gone. It is also the window layer's application window
  // (SetApplicationWindow), which a splash gives the foreground as it goes.
  // Any thread.
  HWND Handle() const { return FHandle.load(); }
  const std::u16string& Title() const { return FTitle; }
  void SetTitle(std::u16string Value) { FTitle = std::move(Value); }

  // Raised on the main thread when the application becomes active: one of its
  // forms is activated while no window of the process was active. Any thread
  // may set or clear it.
  void SetOnActivate(TNotifyEvent Value);
  TNotifyEvent OnActivate() const;

  // The application-wide cursor: while it is not crDefault it shows over every
  // form of the application instead of the controls' own. Main thread.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);

  // A modal message box (through the process's message-box handler).
  int MessageBox(const std::u16string& Text, const std::u16string& Caption, uint32_t Flags = MB_OK);
  // Reports the exception being handled (call it inside a catch block): a
  // message box with the error's text, titled with the application's title.
  void HandleException(TComponent* Sender);
  void ShowException(const std::exception& E);

  // Runs Proc on the main thread from its message loop. Any thread.
  void Queue(std::function<void()> Proc);
  // Runs Proc on the main thread once Ms milliseconds of the clock have passed. Main thread.
  void SetTimeout(uint32_t Ms, std::function<void()> Proc);

  // Whether Window is one of the application's own windows (forms, tooltips,
  // its message window). Any thread.
  bool OwnsWindow(HWND Window) const;

 private:
  friend class TForm;
  void AdoptForm(std::unique_ptr<TForm> Form);
  void FormDestroyed(TForm* Form);
  void Activated(TForm* Form, HWND Previous);
  void Dispatch(const TMsg& Msg);
  void RunQueued();
  void RegisterWindow(HWND Window);
  void UnregisterWindow(HWND Window);
  static intptr_t AppWndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam);

  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
  std::atomic<HWND> FHandle{nullptr};
  HWND FAppWindow = nullptr;
  std::u16string FTitle = u"Lumivex";
  bool FTerminated = false;
  TCursor FCursor = crDefault;
  std::thread::id FThread;

  std::vector<std::pair<uintptr_t, std::function<void()>>> FTimeouts;
  uintptr_t FNextTimeout = 1;

  mutable std::mutex FLock;  // guards the members below
  TNotifyEvent FOnActivate;
  std::vector<std::function<void()>> FQueue;
  bool FQueuePosted = false;
  std::vector<HWND> FWindows;
};

// The application object of the process while one exists (set by its
// constructor, cleared by its destructor); read it from any thread while the
// application lives.
extern TApplication* Application;

}  // namespace lvx
