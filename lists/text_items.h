#pragma once
// Text items and the text list: the splash's status lines and labels.
//
// The host thread changes items while the splash thread draws them every frame,
// and the splash's own mouse handlers change them too. Two guarantees make that
// safe without any lock held by the caller:
//
//  * Each item guards its twelve values with a mutex of its own. Getters return
//    copies, so no reader ever holds a string that a writer can free under it.
//    The drawing pass reads an item once per frame with Snapshot(), which gives
//    all twelve values as one consistent record.
//  * The list holds its items by std::shared_ptr. Items() hands out a shared
//    reference, so an item fetched by one thread stays alive even when another
//    thread deletes it from the list or clears the list at the same time; the
//    deleted item simply stops being part of later frames.
//
// Lock order: the text-list lock FTICS before an item's own mutex. Item setters
// take only the item's mutex; nothing takes FTICS while holding an item's mutex.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/sync.h"
#include "platform/graphics/graphics.h"

namespace lvx {

// The twelve values of a text item as one record. Value-initialised it is the
// plain item: invisible, no shadow, an empty box, transparent colours, no font
// name, size 0, near/near alignment, the system-default rendering hint.
//
// Color and ShadowColor use the text colour layout: alpha in bits 24-31 over a
// colour reference with red in bits 0-7, green in 8-15 and blue in 16-23. The
// drawing pass exchanges red and blue to get ARGB.
struct TTextItemValues {
  bool Visible = false;
  bool VisibleShadow = false;
  std::u16string Text;
  TGPRect TextBox{0, 0, 0, 0};
  uint32_t Color = 0;
  uint32_t ShadowColor = 0;
  std::u16string FontName;
  int32_t FontSize = 0;
  int32_t FontStyle = 0;  // bold 1, italic 2, underline 4, strikeout 8, combined by OR
  TStringAlignment PositionH = StringAlignmentNear;
  TStringAlignment PositionV = StringAlignmentNear;
  TTextRenderingHint RenderingHint = TextRenderingHintSystemDefault;

  bool operator==(const TTextItemValues&) const = default;
};

// One text item. Every member may be called from any thread; each takes the
// item's own mutex for the duration of the call and nothing else.
class TTextItem {
 public:
  // The plain item: every value zero or empty (see TTextItemValues).
  TTextItem() = default;
  explicit TTextItem(TTextItemValues values) : FValues(std::move(values)) {}
  TTextItem(const TTextItem&) = delete;
  TTextItem& operator=(const TTextItem&) = delete;

  // Copies all twelve values of source; the strings become independent copies.
  // The source is read under its mutex and released before this item's mutex is
  // taken, so two threads assigning two items to each other cannot deadlock.
  void Assign(const TTextItem& source);

  // All twelve values read at once, consistent with each other.
  TTextItemValues Snapshot() const;
  // Replaces all twelve values at once.
  void SetValues(TTextItemValues values);

  bool Visible() const;
  void SetVisible(bool value);
  bool VisibleShadow() const;
  void SetVisibleShadow(bool value);
  std::u16string Text() const;
  void SetText(std::u16string value);
  TGPRect TextBox() const;
  void SetTextBox(const TGPRect& value);
  uint32_t Color() const;
  void SetColor(uint32_t value);
  uint32_t ShadowColor() const;
  void SetShadowColor(uint32_t value);
  std::u16string FontName() const;
  void SetFontName(std::u16string value);
  int32_t FontSize() const;
  void SetFontSize(int32_t value);
  int32_t FontStyle() const;
  void SetFontStyle(int32_t value);
  TStringAlignment PositionH() const;
  void SetPositionH(TStringAlignment value);
  TStringAlignment PositionV() const;
  void SetPositionV(TStringAlignment value);
  TTextRenderingHint RenderingHint() const;
  void SetRenderingHint(TTextRenderingHint value);

 private:
  friend class TTextItemList;
  // Counts a change of what the item says (its text, its visibility, or all
  // its values at once) in the change count of the list it was added to.
  void NoteChange() const {
    if (FChanges) FChanges->fetch_add(1, std::memory_order_relaxed);
  }

  mutable std::mutex FLock;
  TTextItemValues FValues;
  // The change count of the list that owns the item; set once, before the
  // list publishes the item. Shared, so an item that outlives its list keeps
  // a valid count.
  std::shared_ptr<std::atomic<uint32_t>> FChanges;
};

// The splash's list of text items, in drawing order (a higher index is drawn on
// top). Every member may be called from any thread.
class TTextItemList {
 public:
  TTextItemList() = default;
  TTextItemList(const TTextItemList&) = delete;
  TTextItemList& operator=(const TTextItemList&) = delete;

  // Appends item, which the list owns from now on, and returns its index. A null
  // item adds nothing and returns -1. Takes FTICS.
  int32_t AddItem(std::unique_ptr<TTextItem> item);
  // Appends an item with the defaults of a status line (invisible until Visible
  // is set, shadow on, box 0,0,100,20, opaque white text over the shadow colour
  // 0xFF6C6C39, "Verdana" 11 pt regular, near/center, anti-aliased) and returns
  // its index. The caller changes it through Items(). Takes FTICS.
  int32_t AddNewItem();
  // Removes every item. Items already fetched through Items() stay alive for
  // their holders. Takes FTICS.
  void Clear();
  // Removes the item at index; the items behind it move down by one. An index
  // outside 0..Count()-1 raises EListError with the index and changes nothing.
  // Takes FTICS.
  void DeleteItem(int32_t index);
  // The number of items. Takes no lock; a hint when other threads change the list.
  int32_t Count() const { return FCount.load(std::memory_order_acquire); }
  // The item at index, or null outside 0..Count()-1; never raises. The shared
  // reference keeps the item alive however the list changes afterwards. Takes
  // FTICS for the lookup only.
  std::shared_ptr<TTextItem> Items(int32_t index) const;
  // The values of every item in drawing order, taken under FTICS so that no item
  // is added or removed halfway. The drawing pass uses this once per frame.
  std::vector<TTextItemValues> Snapshot() const;
  // Grows by at least one whenever what the list says changes: an item added,
  // deleted or cleared, or an item's text, visibility or whole values
  // written (whether or not the new value differs). Other looks (fonts,
  // colours, boxes) do not count. Takes no lock; a reader compares it with a
  // value it read before.
  uint32_t Changes() const { return FChanges->load(std::memory_order_relaxed); }

 private:
  void NoteChange() const { FChanges->fetch_add(1, std::memory_order_relaxed); }

  mutable TCriticalSection FTICS;
  std::shared_ptr<std::atomic<uint32_t>> FChanges = std::make_shared<std::atomic<uint32_t>>(0);
  std::vector<std::shared_ptr<TTextItem>> FItems;
  // Mirrors FItems.size(), written under FTICS, so Count() needs no lock.
  std::atomic<int32_t> FCount{0};
};

}  // namespace lvx
