/*
 * Checks a list of text items and the items themselves through their values, by comparing whole
 * snapshots or single getters. The list hands out shared pointers, so several tests keep an item
 * and look at it after the list or another item has changed. The last test watches the list's
 * change counter, which moves for some writes and stays for others.
 */
#include "lists/text_items.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/core/errors.h"

using namespace lvx;

TEST(TextItemList, AddNewItemGivesTheStatusLineDefaults) {
  TTextItemList list;
  EXPECT_EQ(list.AddNewItem(), 0);
  EXPECT_EQ(list.AddNewItem(), 1);
  TTextItemValues expected;
  expected.Visible = false;
  expected.VisibleShadow = true;
  expected.TextBox = TGPRect{0, 0, 100, 20};
  expected.Color = 0xFFFFFFFFu;
  expected.ShadowColor = 0xFF6C6C39u;
  expected.FontName = u"Verdana";
  expected.FontSize = 11;
  expected.FontStyle = 0;
  expected.PositionH = StringAlignmentNear;
  expected.PositionV = StringAlignmentCenter;
  expected.RenderingHint = TextRenderingHintAntiAlias;
  // Comparing the snapshot as a whole also covers the fields not set above, such as the text,
  // which must still have their initial values.
  EXPECT_EQ(list.Items(0)->Snapshot(), expected);

  // The plain item has every value zero or empty.
  TTextItem plain;
  EXPECT_EQ(plain.Snapshot(), TTextItemValues{});
  EXPECT_FALSE(plain.VisibleShadow());
  EXPECT_EQ(plain.RenderingHint(), TextRenderingHintSystemDefault);
}

TEST(TextItemList, OutOfRangeIndexes) {
  TTextItemList list;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_unique<TTextItem>();
    // The texts are "a", "b" and "c" for indexes 0 to 2, so a text tells later which item has
    // moved where.
    item->SetText(std::u16string(1, static_cast<char16_t>(u'a' + i)));
    EXPECT_EQ(list.AddItem(std::move(item)), i);
  }
  // A null item is refused with -1 and takes no place: the count checked below is still 3.
  EXPECT_EQ(list.AddItem(nullptr), -1);
  EXPECT_EQ(list.Items(-1), nullptr);
  EXPECT_EQ(list.Items(3), nullptr);

  // Caught by hand because the message is checked too: it must name the index asked for.
  // ADD_FAILURE reports a call that returns normally.
  try {
    list.DeleteItem(3);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
  }
  EXPECT_THROW(list.DeleteItem(-1), EListError);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(2)->Text(), u"c");

  // Deleting moves the items behind down; an item fetched before stays usable.
  std::shared_ptr<TTextItem> held = list.Items(1);
  // Of a, b and c, this removes b: c moves from index 2 to 1, while held keeps b alive.
  list.DeleteItem(1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->Text(), u"c");
  EXPECT_EQ(held->Text(), u"b");

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Items(0), nullptr);
  EXPECT_TRUE(list.Snapshot().empty());
}

TEST(TextItem, AssignCopiesEverythingAndStaysIndependent) {
  TTextItemList list;
  auto source = list.Items(list.AddNewItem());
  source->SetText(u"a");
  source->SetVisible(true);
  source->SetTextBox(TGPRect{1, 2, 3, 4});
  source->SetColor(0x800000FFu);
  source->SetFontName(u"DejaVu Sans");
  source->SetPositionH(StringAlignmentFar);

  TTextItem target;
  // The target belongs to no list, so Assign must work without one.
  target.Assign(*source);
  EXPECT_EQ(target.Snapshot(), source->Snapshot());

  // These writes follow the copy, so a text, font name or box shared between the two items would
  // show up in the target.
  source->SetText(u"changed");
  source->SetFontName(u"Other");
  source->SetTextBox(TGPRect{9, 9, 9, 9});
  EXPECT_EQ(target.Text(), u"a");
  EXPECT_EQ(target.FontName(), u"DejaVu Sans");
  EXPECT_EQ(target.TextBox(), (TGPRect{1, 2, 3, 4}));
  EXPECT_EQ(target.Color(), 0x800000FFu);
}

TEST(TextItemList, ChangesCountWhatTheListSaysNotHowItLooks) {
  TTextItemList list;
  list.AddNewItem();
  list.AddNewItem();
  const std::shared_ptr<TTextItem> first = list.Items(0);
  struct TCase {
    const char* name;
    std::function<void()> write;
    bool counts;
  };
  // The rows run in order on the same list and build on each other. The deleted index 2 is the
  // item added one row earlier, and the last row needs the list already cleared. A new row must
  // fit the state left by those before it.
  const TCase cases[] = {
      {"text", [&] { first->SetText(u"a"); }, true},
      {"the same text again", [&] { first->SetText(u"a"); }, true},
      {"visibility", [&] { first->SetVisible(true); }, true},
      {"all values", [&] { first->SetValues(TTextItemValues{}); }, true},
      {"assigned", [&] { list.Items(1)->Assign(*first); }, true},
      {"an item added", [&] { list.AddItem(std::make_unique<TTextItem>()); }, true},
      {"an item deleted", [&] { list.DeleteItem(2); }, true},
      {"colour", [&] { first->SetColor(0xFF00FF00); }, false},
      {"font", [&] { first->SetFontSize(20); }, false},
      {"box", [&] { first->SetTextBox(TGPRect{1, 2, 3, 4}); }, false},
      {"shadow", [&] { first->SetVisibleShadow(false); }, false},
      {"cleared", [&] { list.Clear(); }, true},
      // An item held past its removal still counts in the list it was in.
      {"a removed item's text", [&] { first->SetText(u"b"); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = list.Changes();
    c.write();
    // Checks whether the counter moved, not by how much, so a write may count more than once.
    // Writing the same text again has to count as well.
    EXPECT_EQ(list.Changes() != before, c.counts);
  }
  // An item of no list counts nowhere.
  TTextItem loose;
  loose.SetText(u"c");
  EXPECT_EQ(loose.Text(), u"c");
}
