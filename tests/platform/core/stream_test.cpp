/*
 * Checks the streams over memory, files and resources. A typed suite runs the shared contract on
 * the memory and file kinds, and separate tests cover what is special to one kind: offsets beyond
 * 32 bits, sharing of open files, error texts and lookup of resources. Fill writes bytes equal to
 * their own offsets, so a byte that is read back tells where the read began.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/errors.h"
#include "platform/core/stream.h"

using namespace lvx;

namespace {
// The process id in the name keeps test programs that run at the same time out of each other's
// files.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("lvx_") + std::to_string(getpid()) + "_" + name))
      .string();
}

// The value wraps after 255, so offsets are told apart only in the first 256 bytes.
void Fill(TStream& s, int n) {
  for (int i = 0; i < n; ++i) s.WriteLE<uint8_t>(static_cast<uint8_t>(i));
}
}  // namespace

// The contract every stream kind keeps: short reads at the end, seeks from each origin.
template <typename T>
class StreamContract : public ::testing::Test {};

struct MemoryKind {
  std::unique_ptr<TStream> Make() { return std::make_unique<TMemoryStream>(); }
};
struct FileKind {
  std::string path = TempPath("contract");
  std::unique_ptr<TStream> Make() { return std::make_unique<TFileStream>(path, TFileMode::fmCreate); }
  // The kind is declared before its stream in the test, so the stream is destroyed and the file
  // closed before it is removed here.
  ~FileKind() { std::remove(path.c_str()); }
};
using Kinds = ::testing::Types<MemoryKind, FileKind>;
TYPED_TEST_SUITE(StreamContract, Kinds);

TYPED_TEST(StreamContract, ShortReadSeekAndSize) {
  TypeParam kind;
  auto s = kind.Make();
  Fill(*s, 10);
  EXPECT_EQ(s->Size(), 10);
  EXPECT_EQ(s->Position(), 10);
  // Ten bytes less four puts the position at 6, so the next read finds bytes 6 to 9 and stops.
  EXPECT_EQ(s->Seek(-4, TSeekOrigin::soEnd), 6);
  uint8_t buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8), 4);  // fewer bytes at the end, no exception
  EXPECT_EQ(buf[0], 6);
  EXPECT_EQ(s->Read(buf, 8), 0);
  EXPECT_EQ(s->Seek(2, TSeekOrigin::soBeginning), 2);
  EXPECT_EQ(s->Seek(3, TSeekOrigin::soCurrent), 5);
  // Position 5 leaves five bytes. Where Read would return 5, ReadBuffer insists on all six and
  // throws.
  EXPECT_THROW(s->ReadBuffer(buf, 6), EReadError);
  // Sets the position afresh, so nothing depends on where the failed read left it.
  s->SetPosition(0);
  s->ReadBuffer(buf, 3);
  EXPECT_EQ(buf[2], 2);
}

TEST(Stream, CopyFromPastTheEndRaisesAfterCopyingWhatThereWas) {
  TMemoryStream src, dst;
  Fill(src, 5);
  src.SetPosition(2);
  try {
    dst.CopyFrom(src, 10);
    FAIL() << "expected EReadError";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // From position 2 of 5 there were three bytes to copy, and they stay in the target although the
  // call failed.
  EXPECT_EQ(dst.Size(), 3);
  TMemoryStream exact;
  src.SetPosition(1);
  EXPECT_EQ(exact.CopyFrom(src, 4), 4);
  EXPECT_EQ(exact.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(exact.CopyFrom(src, 0), 0);  // zero copies nothing
}

TEST(Stream, SixtyFourBitPositions) {
  std::string path = TempPath("big");
  {
    TFileStream f(path, TFileMode::fmCreate);
    // Cut to 32 bits this offset would be 7, so a truncated seek would show in the size checked
    // below.
    const int64_t far = (int64_t{1} << 32) + 7;  // sparse file, beyond any 32-bit offset
    f.SetPosition(far);
    f.WriteLE<uint32_t>(0xA1B2C3D4);
    EXPECT_EQ(f.Size(), far + 4);
    EXPECT_EQ(f.Seek(-4, TSeekOrigin::soEnd), far);
    EXPECT_EQ(f.ReadLE<uint32_t>(), 0xA1B2C3D4u);
  }
  std::remove(path.c_str());
  TMemoryStream m;
  // A position far past the end is allowed, and reading there gives 0 bytes, not an error.
  EXPECT_EQ(m.Seek(int64_t{1} << 40, TSeekOrigin::soBeginning), int64_t{1} << 40);
  uint8_t b;
  EXPECT_EQ(m.Read(&b, 1), 0);
}

TEST(FileStream, MissingFileNamesFileAndReason) {
  try {
    TFileStream f("/nonexistent/dir/x.dat", TFileMode::fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("/nonexistent/dir/x.dat"), std::string::npos);
    // The reason is the system's own text for the error, so this expects English messages.
    EXPECT_NE(msg.find("No such file"), std::string::npos);
  }
}

TEST(FileStream, ShareModesBetweenLumivexStreams) {
  std::string path = TempPath("share");
  {
    TFileStream w(path, TFileMode::fmCreate);
    w.WriteLE<uint32_t>(42);
    // The creating stream holds the file for itself: opening it again fails even for reading, and
    // each mode raises its own exception type.
    EXPECT_THROW(TFileStream(path, TFileMode::fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(path, TFileMode::fmCreate), EFCreateError);
  }
  {
    TFileStream r(path, TFileMode::fmOpenRead);
    // A second create must neither succeed nor empty the file that is in use.
    EXPECT_THROW(TFileStream(path, TFileMode::fmCreate), EFCreateError);
    // The four bytes written above must still be there, so a create may empty the file only after
    // it has gained the right to it.
    EXPECT_EQ(r.Size(), 4);
  }
  std::remove(path.c_str());
}

TEST(MemoryStream, LoadFromStreamTakesWholeSourceFromItsBeginning) {
  TMemoryStream a, b;
  Fill(a, 6);  // positioned at its end
  // Reading from the source's current position would give nothing here, as Fill left it at the
  // end.
  b.LoadFromStream(a);
  EXPECT_EQ(b.Size(), 6);
  EXPECT_EQ(b.Position(), 0);
}

TEST(ResourceStream, FoundByNameAndTypeAndMissing) {
  TResourceStream r("hello", TResourceType(std::string("rcdata")));
  std::string s(static_cast<size_t>(r.Size()), '\0');
  r.ReadBuffer(s.data(), r.Size());
  EXPECT_EQ(s, "hello resource");
  TResourceStream n("NUMBERED", TResourceType(RT_RCDATA));
  EXPECT_EQ(n.Size(), 14);
  try {
    TResourceStream m("MISSING", TResourceType(RT_RCDATA));
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource MISSING not found");
  }
  // The name alone is not enough: the type has to match too.
  EXPECT_THROW(TResourceStream("HELLO", TResourceType(std::string("PNG"))), EResNotFound);
  // Resource data is read-only, so writing raises an error.
  EXPECT_THROW(n.WriteLE<uint8_t>(1), EStreamError);
}
