// The animation list (host thread, splash lock); its layer is in
// splash/layers/animations.cpp.

#include "splash/lumivex.h"
#include "splash/state_p.h"

namespace lvx {

int32_t TLumivex::AnimationsCount() {
  TLock lock(FCritSec);
  return static_cast<int32_t>(FState->Animations.size());
}

int32_t TLumivex::AnimationsAdd(const TAnimationFrames* Value) {
  if (!Value) return -1;
  // The copy is made before the splash lock is taken, so a frame being composed
  // never waits for the cloning of pictures. The lock order inside Assign is the
  // copy's FACS, its FCS, then Value's FCS.
  std::unique_ptr<TAnimationFrames> copy = TAnimationFrames::Create();
  copy->Assign(*Value);
  TLock lock(FCritSec);
  FState->Animations.push_back(std::move(copy));
  return static_cast<int32_t>(FState->Animations.size()) - 1;
}

bool TLumivex::SetAnimationEssential(int32_t Index, bool Essential) {
  TLock lock(FCritSec);
  if (Index < 0 || static_cast<size_t>(Index) >= FState->Animations.size()) return false;
  FState->Animations[static_cast<size_t>(Index)]->SetEssential(Essential);
  return true;
}

// The readers below build a temporary animation without the splash lock (a wrong
// tag shows a message box, which must not hold up the splash thread) and hand it
// over as AnimationsAdd would hand over its copy: a fresh animation is exactly
// what a copy of it would be (frame 0, both countdowns 0), so it is kept as is.

int32_t TLumivex::AdoptAnimation(std::unique_ptr<TAnimationFrames> Value) {
  TLock lock(FCritSec);
  FState->Animations.push_back(std::move(Value));
  return static_cast<int32_t>(FState->Animations.size()) - 1;
}

int32_t TLumivex::AnimationsAddFromFile(const std::string& FileName) {
  if (!FileExists(FileName)) throw EFileNotFound(FileName);
  return AdoptAnimation(TAnimationFrames::CreateFrom(FileName));
}

int32_t TLumivex::AnimationsAddFromStream(TStream& Stream) {
  return AdoptAnimation(TAnimationFrames::CreateFrom(Stream));
}

int32_t TLumivex::AnimationsAddFromResource(const std::string& ResourceName, const TResourceType& ResourceType) {
  TResourceStream r(ResourceName, ResourceType);
  return AnimationsAddFromStream(r);
}

}  // namespace lvx
