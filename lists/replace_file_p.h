#pragma once
// Saving a file by writing a new one beside it and renaming it over the old one.
// Private to lists/.

#include <functional>
#include <string>

#include "platform/core/stream.h"

namespace lvx::detail {

// Calls write with a TFileStream on a new file in fileName's folder and, once
// write returns, renames that file to fileName. When write raises, or the rename
// fails, the new file is removed and fileName is left as it was. While the save
// runs, fileName is held with the same advisory lock a TFileStream takes, and a
// file already held by another Lumivex stream raises EFCreateError.
void ReplaceFile(const std::string& fileName, const std::function<void(TStream&)>& write);

}  // namespace lvx::detail
