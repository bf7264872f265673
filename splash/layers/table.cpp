// The table of layers: the built-in ones in their order, and the ones
// registered since.

#include <algorithm>
#include <mutex>

#include "splash/layers/layer_p.h"

namespace lvx {

namespace {

struct TLayerEntry {
  int32_t Order;
  uint64_t Id;  // 0 for the built-in layers
  TLayerFactory Make;
};

struct TRegistry {
  std::mutex Lock;
  uint64_t LastId = 0;
  std::vector<TLayerEntry> Entries;
};

TRegistry& Registry() {
  // Made by the first registration, so it outlives every registration made
  // at namespace scope.
  static TRegistry registry;
  return registry;
}

// The built-in layers: one line each.
const TLayerEntry kBuiltInLayers[] = {
    {kBackgroundLayer, 0, MakeBackgroundLayer},
    {kAnimationsLayer, 0, MakeAnimationsLayer},
    {kProgressIconsLayer, 0, MakeProgressIconsLayer},
    {kProgressBarLayer, 0, MakeProgressBarLayer},
    {kTextsLayer, 0, MakeTextsLayer},
};

}  // namespace

TLayerRegistration::TLayerRegistration(int32_t Order, TLayerFactory Make) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  FId = ++r.LastId;
  // Above 0: the background stays the base layer.
  r.Entries.push_back(TLayerEntry{std::max(Order, kBackgroundLayer + 1), FId, std::move(Make)});
}

TLayerRegistration::~TLayerRegistration() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  std::erase_if(r.Entries, [this](const TLayerEntry& e) { return e.Id == FId; });
}

std::vector<std::unique_ptr<TSplashLayer>> MakeSplashLayers() {
  std::vector<const TLayerEntry*> entries;
  for (const TLayerEntry& e : kBuiltInLayers) entries.push_back(&e);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (const TLayerEntry& e : r.Entries) entries.push_back(&e);
  // Stable: at one order the built-in layer, then the registered ones as registered.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TLayerEntry* a, const TLayerEntry* b) { return a->Order < b->Order; });
  std::vector<std::unique_ptr<TSplashLayer>> layers;
  layers.reserve(entries.size());
  for (const TLayerEntry* e : entries) layers.push_back(e->Make());
  return layers;
}

}  // namespace lvx
