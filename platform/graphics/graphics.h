#pragma once
// platform/graphics: images, bitmaps, drawing and text on cairo and pango, and
// the PNG/JPEG/BMP/GIF/ICO codecs. Nothing in this layer throws; every
// operation reports a TStatus.
//
//   types.h           statuses, rectangles, colours, the colour matrix, enums, start-up guard
//   stream_adapter.h  IStream and the adapters over TStream
//   image.h           TGPImage, TGPBitmap, encoder list, DecodeImage/EncodePng
//   drawing.h         brushes, pens, regions, attributes, fonts, string formats, TGPGraphics

#include "platform/graphics/drawing.h"
#include "platform/graphics/image.h"
#include "platform/graphics/stream_adapter.h"
#include "platform/graphics/types.h"
