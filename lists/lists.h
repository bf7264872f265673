#pragma once
// lists/: image sequences and the text list.
//
//   images_list.h       TImagesList and the icon-set stream
//   animation_frames.h  TAnimationFrames and the animation stream
//   text_items.h        TTextItem and TTextItemList
//
// TFixedStreamAdapter, the bridge between our streams and the codec, lives in
// the graphics layer (platform/graphics/stream_adapter.h).

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "lists/text_items.h"
