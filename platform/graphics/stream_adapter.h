#pragma once
// The COM-like byte stream the codec reads and writes through, and its adapters
// over the library's TStream.
//
// An adapter is used by one thread at a time (the thread that made it, for one
// decode or encode); it takes no lock. No method throws: errors of the wrapped
// stream become HRESULT failure codes.

#include <cstdint>
#include <memory>

#include "platform/core/guid.h"
#include "platform/core/stream.h"

namespace lvx {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

inline constexpr uint32_t STGTY_STREAM = 2;
inline constexpr uint32_t LOCK_WRITE = 1;
inline constexpr int32_t STATFLAG_DEFAULT = 0;
inline constexpr int32_t STATFLAG_NONAME = 1;
inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

struct TSTATSTG {
  char16_t* pwcsName;
  uint32_t dwType;
  uint64_t cbSize;
  uint64_t mtime;
  uint64_t ctime;
  uint64_t atime;
  uint32_t grfMode;
  uint32_t grfLocksSupported;
  TGUID clsid;
  uint32_t grfStateBits;
  uint32_t reserved;
};

class IStream {
 public:
  virtual ~IStream() = default;
  IStream() = default;
  IStream(const IStream&) = delete;
  IStream& operator=(const IStream&) = delete;

  // pcbRead / pcbWritten / plibNewPosition may be null. A short read at the end
  // of the stream is S_OK with fewer bytes (S_FALSE when none at all).
  virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
  virtual HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) = 0;
  virtual HRESULT SetSize(uint64_t libNewSize) = 0;
  virtual HRESULT CopyTo(IStream& target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;
  virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;
  virtual HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;
  // With statstg null: S_OK and nothing written.
  virtual HRESULT Stat(TSTATSTG* statstg, int32_t grfStatFlag) = 0;
  virtual HRESULT Clone(std::unique_ptr<IStream>& clone) = 0;
};

// IStream over a TStream in reference mode: the adapter never frees the stream,
// and the caller keeps the stream alive while the adapter is used. Read, Write,
// Seek and SetSize pass straight to the stream.
class TStreamAdapter : public IStream {
 public:
  explicit TStreamAdapter(TStream& stream) : FStream(stream) {}

  HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) override;
  HRESULT SetSize(uint64_t libNewSize) override;
  HRESULT CopyTo(IStream& target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  // Commit and Revert succeed and do nothing; the region locks are not supported
  // (STG_E_INVALIDFUNCTION); Clone is E_NOTIMPL.
  HRESULT Commit(uint32_t grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) override;
  HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) override;
  // Sets dwType = STGTY_STREAM, cbSize = the stream's size, the three times to 0
  // and grfLocksSupported = LOCK_WRITE; leaves pwcsName, grfMode, clsid,
  // grfStateBits and reserved as the caller's buffer held them. E_UNEXPECTED when
  // the stream cannot tell its size.
  HRESULT Stat(TSTATSTG* statstg, int32_t grfStatFlag) override;
  HRESULT Clone(std::unique_ptr<IStream>& clone) override;

  TStream& Stream() const { return FStream; }

 private:
  TStream& FStream;
};

// The adapter the library hands to the codec: Stat as the base adapter, then
// pwcsName set to null whatever grfStatFlag says, so no caller ever frees a
// pointer that the buffer happened to hold.
class TFixedStreamAdapter : public TStreamAdapter {
 public:
  using TStreamAdapter::TStreamAdapter;
  HRESULT Stat(TSTATSTG* statstg, int32_t grfStatFlag) override;
};

}  // namespace lvx
