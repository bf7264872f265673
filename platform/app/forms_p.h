#pragma once
// What the framework's own files share and hosts do not see.

namespace lvx {

// Registers the window classes of forms and tooltips unless they are
// registered already. Any thread.
void RegisterFormClasses();

}  // namespace lvx
