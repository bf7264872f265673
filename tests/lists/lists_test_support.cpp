/*
 * Builds the inputs of the list tests and undoes what they change outside themselves. Pictures are
 * filled pixel by pixel and read back through a drawn copy, while the byte helpers grow a vector
 * that StreamOf turns into a stream. The two classes work by lifetime: the constructor installs a
 * message box handler or creates a folder, and the destructor puts the old handler back or deletes
 * the folder.
 */
#include "tests/lists/lists_test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace lvx::test {

std::unique_ptr<TGPImage> MakePicture(int32_t width, int32_t height, TARGB color) {
  auto bitmap = std::make_unique<TGPBitmap>(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) bitmap->SetPixel(x, y, color);
  }
  return bitmap;
}

TARGB PixelOf(TGPImage& image, int32_t x, int32_t y) {
  // The canvas has the image's own size, so drawing at (0, 0) maps pixels one to one.
  TGPBitmap canvas(static_cast<int32_t>(image.GetWidth()), static_cast<int32_t>(image.GetHeight()));
  {
    TGPGraphics graphics(&canvas);
    // Source copy replaces the canvas pixels, alpha included. Blending would mix a
    // half-transparent colour such as 0x80FFFFFF with the canvas.
    graphics.SetCompositingMode(CompositingModeSourceCopy);
    graphics.DrawImage(&image, int32_t{0}, int32_t{0});
  }
  TARGB color = 0;
  canvas.GetPixel(x, y, color);
  return color;
}

TMessageBoxCapture::TMessageBoxCapture() {
  // The handler holds this, so the object must stay at its address while installed. Answering IDOK
  // lets the caller go on without a user.
  FPrevious = SetMessageBoxHandler([this](const TMessageBoxRequest& request) {
    FRequests.push_back(request);
    return IDOK;
  });
}

// Nested captures must end in reverse order, since each puts back the handler it found.
TMessageBoxCapture::~TMessageBoxCapture() { SetMessageBoxHandler(std::move(FPrevious)); }

TTempDir::TTempDir() {
  // Process id and counter keep folders apart: process 4711 gets lvx_lists_4711_0, then
  // lvx_lists_4711_1.
  static std::atomic<int> counter{0};
  FPath = std::filesystem::temp_directory_path() /
          ("lvx_lists_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
  // Process ids are reused, so an earlier run may have left a folder of this name.
  std::filesystem::remove_all(FPath);
  std::filesystem::create_directories(FPath);
}

TTempDir::~TTempDir() {
  // With an error code, a failed removal is not thrown, which would end the program from a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::string> TTempDir::Entries() const {
  std::vector<std::string> names;
  // Not recursive, and in no fixed order: sort before comparing several names.
  for (const auto& entry : std::filesystem::directory_iterator(FPath)) names.push_back(entry.path().filename());
  return names;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

void Append(std::vector<uint8_t>& bytes, const std::string& ascii) {
  bytes.insert(bytes.end(), ascii.begin(), ascii.end());
}

void AppendI32(std::vector<uint8_t>& bytes, int32_t value) {
  uint8_t raw[4];
  // The bytes are in the machine's own order: on a little-endian one, 1 becomes 01 00 00 00.
  std::memcpy(raw, &value, 4);
  bytes.insert(bytes.end(), raw, raw + 4);
}

void AppendI64(std::vector<uint8_t>& bytes, int64_t value) {
  uint8_t raw[8];
  std::memcpy(raw, &value, 8);
  bytes.insert(bytes.end(), raw, raw + 8);
}

int64_t ReadI64At(const std::vector<uint8_t>& bytes, size_t offset) {
  int64_t value = 0;
  // Copying allows an unaligned offset. The caller must ensure that offset + 8 does not exceed the
  // size.
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

int32_t ReadI32At(const std::vector<uint8_t>& bytes, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

}  // namespace lvx::test
