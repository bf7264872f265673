/*
 * Checks small core services by their exact output: GUID text, exception messages, text conversion
 * and the routing of message boxes. The code page and the message box handlers are process-wide,
 * so the tests that change them save the old value and put it back before they end.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/core/errors.h"
#include "platform/core/guid.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"

using namespace lvx;

TEST(Guid, RegistryTextFormAndUniqueness) {
  std::set<std::string> seen;
  // The fixed 4 and the set [89AB] are the version and variant digits of a random GUID, so this
  // checks how it was made as well as how it is printed.
  std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  for (int i = 0; i < 1000; ++i) {
    std::string s = GUIDToString(CreateGUID());
    ASSERT_TRUE(std::regex_match(s, form)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // The first three fields print as numbers and the last eight bytes in array order, split after
  // the second.
  TGUID g{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  EXPECT_EQ(GUIDToString(g), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
}

TEST(Errors, MessagesAreVerbatim) {
  EXPECT_STREQ(EListError(7).what(), "List index out of bounds (7)");
  EXPECT_STREQ(EFileNotFound("a/b.dat").what(), "File a/b.dat not found");
  EXPECT_STREQ(EUnknownFormat("LVXFullData").what(), "Unknown format.\r\nStream: LVXFullData");
  EXPECT_EQ(EListError(-1).Message(), u"List index out of bounds (-1)");
}

TEST(Text, Utf8RoundTripIncludingAstralAndInvalid) {
  std::string s = "Загрузка... \xF0\x9F\x98\x80";
  std::u16string w = Utf8ToUtf16(s);
  // Eight letters, three dots and a space make 12 units, and the pair adds 2.
  EXPECT_EQ(w.size(), 14u);  // the emoji is a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(w), s);
  // A lead byte with nothing after it becomes one replacement character; bad input does not throw.
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
}

TEST(Text, AnsiCodePageOneBytePerCharacter) {
  std::string old = AnsiCodePage();
  SetAnsiCodePage("CP1251");
  std::string a = UnicodeToAnsi(u"Загрузка...");
  // Eight letters and three dots take one byte each, where UTF-8 needs two for every Cyrillic
  // letter.
  EXPECT_EQ(a.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(a[0]), 0xC7);  // З in CP1251
  EXPECT_EQ(AnsiToUnicode(a), u"Загрузка...");
  EXPECT_EQ(UnicodeToAnsi(u"a\u4E2Db"), "a?b");  // not in the code page
  SetAnsiCodePage("CP1252");
  EXPECT_EQ(UnicodeToAnsi(u"é"), "\xE9");
  // Reached only if nothing above throws; later tests rely on the old code page.
  SetAnsiCodePage(old);
}

TEST(MessageBox, RoutedThroughReplaceableHandler) {
  TMessageBoxRequest seen;
  auto old = SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    seen = r;
    return IDOK;
  });
  EXPECT_EQ(MessageBox(u"Unknown format.\r\nStream: Icons", u"Error", MB_OK | MB_ICONWARNING), IDOK);
  EXPECT_EQ(seen.Caption, u"Error");
  EXPECT_EQ(seen.Flags, MB_OK | MB_ICONWARNING);
  // The handler refers to the local seen, so it must be taken out before the test ends. With the
  // old one back, the box is written to standard error, which holds only if the test began with no
  // handler and no default set.
  SetMessageBoxHandler(old);
  testing::internal::CaptureStderr();
  MessageBox(u"text", u"cap", MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cap: text\n");
}

TEST(MessageBox, DefaultHandlerServesWhileNoHandlerIsSet) {
  int defaults = 0, own = 0;
  auto oldDefault = SetDefaultMessageBoxHandler([&](const TMessageBoxRequest&) {
    ++defaults;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBox(u"t", u"c", MB_OKCANCEL), IDCANCEL);
  auto old = SetMessageBoxHandler([&](const TMessageBoxRequest&) {
    ++own;
    return IDOK;
  });
  // A handler set explicitly goes before the default, which is not called at all here.
  EXPECT_EQ(MessageBox(u"t", u"c", MB_OKCANCEL), IDOK);
  SetMessageBoxHandler(old);
  EXPECT_EQ(MessageBox(u"t", u"c", MB_OKCANCEL), IDCANCEL);
  // The default served the first and third calls, the handler only the second.
  EXPECT_EQ(defaults, 2);
  EXPECT_EQ(own, 1);
  // Without a default the box goes to standard error.
  SetDefaultMessageBoxHandler(nullptr);
  testing::internal::CaptureStderr();
  // With nobody to ask, the fallback answers with the first button, so a yes/no box gives IDYES.
  EXPECT_EQ(MessageBox(u"text", u"cap", MB_YESNO), IDYES);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cap: text\n");
  SetDefaultMessageBoxHandler(oldDefault);
}
