#include "platform/app/frame_deflate_p.h"

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace lvx {

struct TFrameDeflate::TStream {
  isal_zstream stream;
  // Level 1's hash table and token buffer; the largest size is the fastest on
  // recorded frames, if only by a few per cent.
  std::vector<uint8_t> levelBuffer = std::vector<uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

TFrameDeflate::TFrameDeflate() = default;

TFrameDeflate::~TFrameDeflate() = default;

bool TFrameDeflate::Compress(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows,
                             std::vector<uint8_t>& out) {
  try {
    if (!FStream) FStream = std::make_unique<TStream>();
    // igzip counts its input and output in 32 bits.
    if (rows && rowBytes + 1 > std::numeric_limits<uint32_t>::max() / 2 / rows) return false;
    // igzip takes the whole stream at once: the rows, each after its filter byte.
    FRows.resize((rowBytes + 1) * rows);
    uint8_t* d = FRows.data();
    for (size_t y = 0; y < rows; ++y, d += rowBytes + 1) {
      d[0] = 0;
      std::memcpy(d + 1, pixels + y * stride, rowBytes);
    }
    // Room for the worst case: stored blocks, 5 bytes for every 64 KB of
    // input, and the zlib header and checksum.
    FScratch.resize(FRows.size() + FRows.size() / 8 + 1024);
    isal_zstream& s = FStream->stream;
    isal_deflate_init(&s);
    s.gzip_flag = IGZIP_ZLIB;
    s.level = 1;
    s.level_buf = FStream->levelBuffer.data();
    s.level_buf_size = static_cast<uint32_t>(FStream->levelBuffer.size());
    s.end_of_stream = 1;
    s.flush = NO_FLUSH;
    s.next_in = FRows.data();
    s.avail_in = static_cast<uint32_t>(FRows.size());
    s.next_out = FScratch.data();
    s.avail_out = static_cast<uint32_t>(FScratch.size());
    if (isal_deflate(&s) != COMP_OK || s.internal_state.state != ZSTATE_END) return false;
    out.assign(FScratch.data(), FScratch.data() + s.total_out);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace lvx
