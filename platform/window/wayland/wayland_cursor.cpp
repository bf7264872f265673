// Cursors on Wayland: the client draws the pointer itself, on a cursor
// surface it gives the compositor at each pointer entry.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <cstdlib>
#include <cstring>

#include "platform/window/wayland/wayland_p.h"

namespace lvx::wl {

namespace {

// The user's cursor theme and size, as the toolkits read them.
wl_cursor_theme* LoadTheme(wl_shm* shm) {
  const char* name = std::getenv("XCURSOR_THEME");
  const char* sizeText = std::getenv("XCURSOR_SIZE");
  // atoi yields 0 for text without a leading number, so "big", "-5" and "300" all end up as 24,
  // while 256 is kept.
  int size = sizeText ? std::atoi(sizeText) : 0;
  if (size <= 0 || size > 256) size = 24;
  return wl_cursor_theme_load(name && *name ? name : nullptr, size, shm);
}

}  // namespace

TWlPointerPicture::~TWlPointerPicture() {
  Clear();
  if (FSurface) wl_surface_destroy(FSurface);
  if (FTheme) wl_cursor_theme_destroy(FTheme);
}

// Drops frames and timing but keeps the surface and the theme, which the next picture reuses.
void TWlPointerPicture::Clear() {
  for (TFrame& f : FFrames) {
    // A theme's buffers live and die with the theme.
    if (f.map) {
      wl_buffer_destroy(f.buffer);
      munmap(f.map, f.size);
    }
  }
  FFrames.clear();
  FSteps.clear();
  FStep = 0;
  FNextStep = kNoDeadline;
}

// Expects empty frame and step lists. A false return may leave frames already added; Show then
// calls Clear to release them.
bool TWlPointerPicture::Build(const TWlCursor::TData& data) {
  if (!data.themeNames.empty()) {
    if (!FTheme) FTheme = LoadTheme(FConn.Shm());
    if (!FTheme) return false;
    for (const std::string& name : data.themeNames) {
      wl_cursor* cursor = wl_cursor_theme_get_cursor(FTheme, name.c_str());
      if (!cursor || cursor->image_count == 0) continue;
      for (unsigned i = 0; i < cursor->image_count; ++i) {
        wl_cursor_image* image = cursor->images[i];
        wl_buffer* buffer = wl_cursor_image_get_buffer(image);
        if (!buffer) return false;
        FFrames.push_back(TFrame{buffer, int32_t(image->width), int32_t(image->height), int32_t(image->hotspot_x),
                                 int32_t(image->hotspot_y), nullptr, 0});
        // Attach reads 0 as no further step, so an animated image with delay 0 gets 1 ms to keep
        // the sequence moving.
        FSteps.emplace_back(i, cursor->image_count > 1 ? std::max(1u, image->delay) : 0u);
      }
      return true;
    }
    return false;
  }
  for (const TCursorFrame& frame : data.image.frames) {
    TFrame f;
    f.width = frame.width;
    f.height = frame.height;
    f.hotX = frame.hotX;
    f.hotY = frame.hotY;
    f.size = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
    // The memcpy below takes f.size bytes from pixels, so the counts must agree: 32 by 32 needs
    // 4096 bytes, or 1024 pixels.
    if (f.size == 0 || frame.pixels.size() * 4 != f.size) return false;
    const int fd = memfd_create("lumivex-cursor", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(f.size)) != 0) {
      close(fd);
      return false;
    }
    f.map = mmap(nullptr, f.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (f.map == MAP_FAILED) {
      close(fd);
      f.map = nullptr;
      return false;
    }
    // 0xAARRGGBB values, premultiplied: ARGB8888 as it is.
    std::memcpy(f.map, frame.pixels.data(), f.size);
    wl_shm_pool* pool = wl_shm_create_pool(FConn.Shm(), fd, static_cast<int32_t>(f.size));
    f.buffer = wl_shm_pool_create_buffer(pool, 0, f.width, f.height, f.width * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive for the compositor, and the mapping outlives the
    // descriptor, so both handles can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    FFrames.push_back(f);
  }
  if (FFrames.empty()) return false;
  // Steps naming a frame that does not exist are dropped. Durations count sixtieths of a second,
  // cut to whole milliseconds: 6 gives 100, 1 gives 16.
  for (const TCursorStep& step : data.image.steps)
    if (step.frame < FFrames.size())
      FSteps.emplace_back(step.frame, data.image.Animated() ? step.jiffies * 1000 / 60 : 0);
  if (FSteps.empty()) FSteps.emplace_back(0, 0);
  return true;
}

void TWlPointerPicture::Attach(size_t step) {
  const TFrame& f = FFrames[FSteps[step].first];
  wl_pointer_set_cursor(FPointer, FSerial, FSurface, f.hotX, f.hotY);
  wl_surface_attach(FSurface, f.buffer, 0, 0);
  wl_surface_damage_buffer(FSurface, 0, 0, f.width, f.height);
  wl_surface_commit(FSurface);
  FStep = step;
  const uint32_t ms = FSteps[step].second;
  // Counted from now rather than from the previous deadline, so a late wake-up delays the
  // animation instead of running through steps in a burst.
  FNextStep = FSteps.size() > 1 && ms > 0 ? Clock().Now() + ms : kNoDeadline;
}

void TWlPointerPicture::Show(wl_pointer* pointer, uint32_t serial, const std::shared_ptr<const TWlCursor::TData>& data,
                             bool hidden) {
  // The serial is part of the test because each pointer entry brings a new one and needs
  // wl_pointer_set_cursor again, even for the same picture.
  const bool same = pointer == FPointer && serial == FSerial && data == FShown && hidden == FHidden;
  if (same) return;
  FPointer = pointer;
  FSerial = serial;
  FHidden = hidden;
  if (data != FShown) {
    Clear();
    // Recorded even if Build fails, so the same data is not built again on later entries.
    FShown = data;
    if (data && !Build(*data)) Clear();
  }
  if (!pointer) return;
  if (hidden) {
    // The frames stay built while hidden; only the timer stops, so Step cannot bring the pointer
    // back.
    FNextStep = kNoDeadline;
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    return;
  }
  // Without a picture of ours (a standard shape the theme lacks) the
  // compositor's pointer stays, as it was on entry.
  if (FFrames.empty()) return;
  if (!FSurface) FSurface = wl_compositor_create_surface(FConn.Compositor());
  if (!FSurface) return;
  Attach(0);
  FConn.Flush();
}

void TWlPointerPicture::Step(uint64_t now) {
  if (FNextStep == kNoDeadline || now < FNextStep || !FPointer || FFrames.empty()) return;
  // Wraps to the start: with 3 steps, step 2 is followed by step 0.
  Attach((FStep + 1) % FSteps.size());
  FConn.Flush();
}

}  // namespace lvx::wl
