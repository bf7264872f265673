/*
 * Checks what Stat writes into a record and what it leaves alone, for both adapter types over an
 * in-memory stream. Records start filled with 0xCD bytes, so an untouched field cannot pass for
 * one set to zero. The last test sends a write, seeks, reads and a resize through one adapter,
 * each step relying on the position left by the one before.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/graphics.h"

namespace lvx {
namespace {

// A record as the codec might hand it over: never initialised.
TSTATSTG GarbageRecord() {
  TSTATSTG st;
  std::memset(static_cast<void*>(&st), 0xCD, sizeof st);
  return st;
}

TEST(StreamAdapter, FixedStatOnFreshRecordReportsSizeAndNullName) {
  TMemoryStream ms;
  ms.WriteBuffer("0123456789", 10);
  TFixedStreamAdapter adapter(ms);
  for (int32_t flag : {STATFLAG_DEFAULT, STATFLAG_NONAME}) {
    TSTATSTG st = GarbageRecord();
    const TSTATSTG before = st;
    ASSERT_EQ(adapter.Stat(&st, flag), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.cbSize, 10u);
    EXPECT_EQ(st.dwType, STGTY_STREAM);
    EXPECT_EQ(st.grfLocksSupported, LOCK_WRITE);
    EXPECT_EQ(st.mtime, 0u);
    EXPECT_EQ(st.ctime, 0u);
    EXPECT_EQ(st.atime, 0u);
    // What the adapter does not own stays as the caller's buffer held it.
    EXPECT_EQ(st.grfMode, before.grfMode);
    EXPECT_EQ(st.clsid, before.clsid);
    EXPECT_EQ(st.grfStateBits, before.grfStateBits);
    EXPECT_EQ(st.reserved, before.reserved);
  }
}

TEST(StreamAdapter, BaseStatLeavesNameAsTheBufferHeldIt) {
  TMemoryStream ms;
  TStreamAdapter adapter(ms);
  TSTATSTG st = GarbageRecord();
  // A pointer made of fill bytes: it may be compared but not dereferenced.
  char16_t* const garbage = st.pwcsName;
  ASSERT_EQ(adapter.Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.pwcsName, garbage);
  EXPECT_EQ(st.cbSize, 0u);
}

TEST(StreamAdapter, StatOnEmptyStreamAndWithoutRecord) {
  TMemoryStream ms;
  TFixedStreamAdapter adapter(ms);
  TSTATSTG st = GarbageRecord();
  ASSERT_EQ(adapter.Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.cbSize, 0u);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(adapter.Stat(nullptr, STATFLAG_DEFAULT), S_OK);
}

TEST(StreamAdapter, PassesReadWriteSeekAndSetSizeToTheStream) {
  TMemoryStream ms;
  TFixedStreamAdapter adapter(ms);
  uint32_t written = 0;
  ASSERT_EQ(adapter.Write("abcdef", 6, &written), S_OK);
  EXPECT_EQ(written, 6u);
  uint64_t pos = 99;
  // Six bytes were written, so four back from the end is 6 - 4 = 2, where "cdef" starts.
  ASSERT_EQ(adapter.Seek(-4, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 2u);
  char buf[8] = {};
  uint32_t read = 0;
  // Asking for 8 with 4 left still gives S_OK; S_FALSE comes only once nothing is left. The zeroed
  // buffer supplies the terminator EXPECT_STREQ needs.
  ASSERT_EQ(adapter.Read(buf, 8, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(adapter.Read(buf, 8, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(adapter.SetSize(3), S_OK);
  EXPECT_EQ(ms.Size(), 3);
  // Origins run from 0 to 2, so 7 must be refused.
  EXPECT_EQ(adapter.Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
}

}  // namespace
}  // namespace lvx
