/*
 * Holds the values of text items and the list that shares them between threads. Values enter and
 * leave an item as copies made under its own mutex, while the list's lock guards only which items
 * it holds and their order. An added item is given the list's change counter, so later writes to
 * its text or visibility, or of all its values, show in the same count as adding and removing.
 */
#include "lists/text_items.h"

#include <utility>

#include "platform/core/errors.h"

namespace lvx {

// ---- TTextItem ----

void TTextItem::Assign(const TTextItem& source) {
  // Self-assignment ends here, so it does not count as a change.
  if (&source == this) return;
  SetValues(source.Snapshot());
}

TTextItemValues TTextItem::Snapshot() const {
  std::lock_guard<std::mutex> g(FLock);
  return FValues;
}

void TTextItem::SetValues(TTextItemValues values) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FValues = std::move(values);
  }
  // Counted after the values are stored: counting first would let a reader note the new count,
  // copy the old values and then miss this write.
  NoteChange();
}

// Getters copy under the mutex; setters move the new value in under it, so the
// old string is released only after no reader can still be copying it.
#define LVX_TEXT_ITEM_GETTER(Type, Name) \
  Type TTextItem::Name() const {         \
    std::lock_guard<std::mutex> g(FLock); \
    return FValues.Name;                 \
  }
// Each setter locks for one value, so a snapshot can fall between two calls; values that must
// change together go through SetValues.
#define LVX_TEXT_ITEM_PROPERTY(Type, Name) \
  LVX_TEXT_ITEM_GETTER(Type, Name)         \
  void TTextItem::Set##Name(Type value) {  \
    std::lock_guard<std::mutex> g(FLock);  \
    FValues.Name = std::move(value);       \
  }
// What the item says: a write also counts as a change of its list.
#define LVX_TEXT_ITEM_SAYING(Type, Name)  \
  LVX_TEXT_ITEM_GETTER(Type, Name)        \
  void TTextItem::Set##Name(Type value) { \
    {                                     \
      std::lock_guard<std::mutex> g(FLock); \
      FValues.Name = std::move(value);    \
    }                                     \
    NoteChange();                         \
  }

LVX_TEXT_ITEM_SAYING(bool, Visible)
LVX_TEXT_ITEM_PROPERTY(bool, VisibleShadow)
LVX_TEXT_ITEM_SAYING(std::u16string, Text)
LVX_TEXT_ITEM_PROPERTY(uint32_t, Color)
LVX_TEXT_ITEM_PROPERTY(uint32_t, ShadowColor)
LVX_TEXT_ITEM_PROPERTY(std::u16string, FontName)
LVX_TEXT_ITEM_PROPERTY(int32_t, FontSize)
LVX_TEXT_ITEM_PROPERTY(int32_t, FontStyle)
LVX_TEXT_ITEM_PROPERTY(TStringAlignment, PositionH)
LVX_TEXT_ITEM_PROPERTY(TStringAlignment, PositionV)
LVX_TEXT_ITEM_PROPERTY(TTextRenderingHint, RenderingHint)

#undef LVX_TEXT_ITEM_SAYING
#undef LVX_TEXT_ITEM_PROPERTY
#undef LVX_TEXT_ITEM_GETTER

TGPRect TTextItem::TextBox() const {
  std::lock_guard<std::mutex> g(FLock);
  return FValues.TextBox;
}

void TTextItem::SetTextBox(const TGPRect& value) {
  std::lock_guard<std::mutex> g(FLock);
  FValues.TextBox = value;
}

// ---- TTextItemList ----

int32_t TTextItemList::AddItem(std::unique_ptr<TTextItem> item) {
  if (!item) return -1;
  // Nothing else reaches the item yet, so its count is set without its lock.
  item->FChanges = FChanges;
  int32_t index;
  {
    // One lock covers append and index, so two threads adding at once get different indexes. With
    // three items already held, the size becomes 4 and the result is 3.
    TLock lock(FTICS);
    FItems.push_back(std::shared_ptr<TTextItem>(std::move(item)));
    FCount.store(static_cast<int32_t>(FItems.size()), std::memory_order_release);
    index = static_cast<int32_t>(FItems.size()) - 1;
  }
  NoteChange();
  return index;
}

int32_t TTextItemList::AddNewItem() {
  TTextItemValues v;
  v.Visible = false;
  v.VisibleShadow = true;
  v.TextBox = TGPRect{0, 0, 100, 20};
  v.Color = 0xFFFFFFFFu;
  // Red is the low byte: alpha FF, blue 6C, green 6C, red 39, which is FF396C6C as ARGB.
  v.ShadowColor = 0xFF6C6C39u;
  v.FontName = u"Verdana";
  v.FontSize = 11;
  v.FontStyle = 0;
  v.PositionH = StringAlignmentNear;
  v.PositionV = StringAlignmentCenter;
  v.RenderingHint = TextRenderingHintAntiAlias;
  return AddItem(std::make_unique<TTextItem>(std::move(v)));
}

void TTextItemList::Clear() {
  // The items are released after the lock, so a destructor never runs under FTICS.
  std::vector<std::shared_ptr<TTextItem>> gone;
  {
    TLock lock(FTICS);
    gone.swap(FItems);
    FCount.store(0, std::memory_order_release);
  }
  NoteChange();
}

void TTextItemList::DeleteItem(int32_t index) {
  // Declared before the lock and so destroyed after it: a last reference is dropped with FTICS
  // already released.
  std::shared_ptr<TTextItem> gone;
  TLock lock(FTICS);
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) throw EListError(index);
  gone = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  FCount.store(static_cast<int32_t>(FItems.size()), std::memory_order_release);
  NoteChange();
}

std::shared_ptr<TTextItem> TTextItemList::Items(int32_t index) const {
  TLock lock(FTICS);
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

std::vector<TTextItemValues> TTextItemList::Snapshot() const {
  TLock lock(FTICS);
  std::vector<TTextItemValues> out;
  out.reserve(FItems.size());
  // Takes each item's mutex in turn under FTICS. Every record is consistent in itself, but a
  // setter may still change a later item while earlier ones are copied.
  for (const auto& item : FItems) out.push_back(item->Snapshot());
  return out;
}

}  // namespace lvx
