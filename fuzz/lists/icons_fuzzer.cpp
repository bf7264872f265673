// Feeds arbitrary bytes to the icon-set reader, then writes what it read back out.
#include <cstddef>
#include <cstdint>

#include "lists/images_list.h"
#include "platform/core/errors.h"
#include "platform/core/msgbox.h"

namespace {

struct TSetup {
  TSetup() {
    lvx::SetMessageBoxHandler([](const lvx::TMessageBoxRequest&) { return lvx::IDOK; });
  }
  lvx::TGraphicsStartup Graphics;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup setup;
  lvx::TMemoryStream input;
  input.WriteBuffer(data, static_cast<int64_t>(size));
  input.SetPosition(0);
  auto list = lvx::TImagesList::Create();
  try {
    list->LoadFromStream(input);
  } catch (const lvx::EReadError&) {
    // A broken stream; the images before the break stay in the list.
  } catch (const lvx::EDecodeBudget&) {
    // Pictures that together decode to more than the budget.
  }
  lvx::TMemoryStream output;
  list->SaveToStream(output);
  return 0;
}
