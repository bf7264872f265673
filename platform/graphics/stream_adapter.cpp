/*
 * Presents a TStream as a COM-style byte stream, turning results and exceptions into HRESULT
 * codes. The adapter keeps no position or buffer between calls, so reads, writes and seeks act on
 * the wrapped stream's own state. CopyTo alone is built on other methods: it pumps blocks from
 * Read into the target's Write. TFixedStreamAdapter changes nothing but Stat.
 */
#include "platform/graphics/stream_adapter.h"

#include <algorithm>
#include <vector>

namespace lvx {

// The wrapped stream may raise (a file that fails, a stream that cannot be
// resized); the COM contract reports failures as codes, so every pass-through
// catches.

HRESULT TStreamAdapter::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
  // Cleared before the checks, so a failed call reports 0 bytes and not the caller's old value.
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  try {
    const int64_t n = FStream.Read(pv, cb);
    // A negative count is clamped first: cast directly, -1 would be reported as 4294967295 bytes.
    if (pcbRead) *pcbRead = static_cast<uint32_t>(std::max<int64_t>(n, 0));
    return n > 0 || cb == 0 ? S_OK : S_FALSE;
  } catch (...) {
    return STG_E_READFAULT;
  }
}

HRESULT TStreamAdapter::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  try {
    const int64_t n = FStream.Write(pv, cb);
    if (pcbWritten) *pcbWritten = static_cast<uint32_t>(std::max<int64_t>(n, 0));
    // Unlike a short read, a short write is a failure: 60 bytes taken of 100 gives
    // STG_E_MEDIUMFULL, with 60 in pcbWritten.
    return n == static_cast<int64_t>(cb) ? S_OK : STG_E_MEDIUMFULL;
  } catch (...) {
    return STG_E_WRITEFAULT;
  }
}

HRESULT TStreamAdapter::Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) {
  TSeekOrigin origin;
  switch (dwOrigin) {
    case STREAM_SEEK_SET:
      origin = TSeekOrigin::soBeginning;
      break;
    case STREAM_SEEK_CUR:
      origin = TSeekOrigin::soCurrent;
      break;
    case STREAM_SEEK_END:
      origin = TSeekOrigin::soEnd;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  try {
    const int64_t pos = FStream.Seek(dlibMove, origin);
    if (pos < 0) return STG_E_INVALIDFUNCTION;
    if (plibNewPosition) *plibNewPosition = static_cast<uint64_t>(pos);
    return S_OK;
  } catch (...) {
    return STG_E_INVALIDFUNCTION;
  }
}

HRESULT TStreamAdapter::SetSize(uint64_t libNewSize) {
  // A larger value would turn negative in the cast below.
  if (libNewSize > static_cast<uint64_t>(INT64_MAX)) return E_INVALIDARG;
  try {
    FStream.SetSize(static_cast<int64_t>(libNewSize));
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TStreamAdapter::CopyTo(IStream& target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) {
  uint64_t totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  std::vector<uint8_t> buffer(64 * 1024);
  // With cb = 150000 the blocks are 65536, 65536 and 18928 bytes. A cb beyond the end is allowed,
  // since a read of 0 bytes ends the loop.
  while (totalRead < cb) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(cb - totalRead, buffer.size()));
    uint32_t got = 0;
    hr = Read(buffer.data(), want, &got);
    if (hr < 0 || got == 0) break;
    totalRead += got;
    uint32_t put = 0;
    hr = target.Write(buffer.data(), got, &put);
    totalWritten += put;
    // The source has already advanced by got here, so after a short write the two totals differ
    // and the source stands past the last byte stored.
    if (hr < 0 || put != got) break;
  }
  if (pcbRead) *pcbRead = totalRead;
  if (pcbWritten) *pcbWritten = totalWritten;
  // Folds the S_FALSE of a read at the end into S_OK; callers learn of an early end from the
  // counts.
  return hr < 0 ? hr : S_OK;
}

HRESULT TStreamAdapter::Commit(uint32_t) { return S_OK; }
HRESULT TStreamAdapter::Revert() { return S_OK; }
HRESULT TStreamAdapter::LockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }
HRESULT TStreamAdapter::UnlockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::Stat(TSTATSTG* statstg, int32_t) {
  if (!statstg) return S_OK;
  // The size is fetched before the record is touched, so a failure leaves its fields as they were.
  int64_t size;
  try {
    size = FStream.Size();
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (size < 0) return E_UNEXPECTED;
  statstg->dwType = STGTY_STREAM;
  statstg->cbSize = static_cast<uint64_t>(size);
  statstg->mtime = 0;
  statstg->ctime = 0;
  statstg->atime = 0;
  statstg->grfLocksSupported = LOCK_WRITE;
  return S_OK;
}

HRESULT TStreamAdapter::Clone(std::unique_ptr<IStream>& clone) {
  clone.reset();
  return E_NOTIMPL;
}

HRESULT TFixedStreamAdapter::Stat(TSTATSTG* statstg, int32_t grfStatFlag) {
  const HRESULT hr = TStreamAdapter::Stat(statstg, grfStatFlag);
  // Done whatever hr is, because a failed base call leaves the pointer as the caller's buffer held
  // it.
  if (statstg) statstg->pwcsName = nullptr;
  return hr;
}

}  // namespace lvx
