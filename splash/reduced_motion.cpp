// Reduced motion: the host's setting and the desktop's preference. What it
// changes is in the runner (fades) and the layers (icons, animations, the
// wait display).

#include "platform/desktop/motion.h"
#include "splash/lumivex.h"

namespace lvx {

void TLumivex::SetReducedMotion(TReducedMotion Value) {
  // A value outside the three (a cast from a wider number) follows the desktop.
  FReducedMotion.store(Value == rmOn || Value == rmOff ? Value : rmDesktop);
}

bool TLumivex::isReducedMotion() const {
  switch (FReducedMotion.load()) {
    case rmOn:
      return true;
    case rmOff:
      return false;
    default:
      return FDesktopReducedMotion.load();
  }
}

void TLumivex::ReadDesktopMotion() {
  // A host that gave its own word does not pay for asking the desktop.
  if (FReducedMotion.load() == rmDesktop) FDesktopReducedMotion.store(DesktopPrefersReducedMotion().value_or(false));
}

}  // namespace lvx
