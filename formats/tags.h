#pragma once
// The tags of the library's own file formats, each written here once for the
// readers, the writers and the tool. In a file a tag is its ASCII bytes with
// no terminator; TagSize gives that length.

#include <cstddef>

namespace lvx::tags {

template <size_t N>
constexpr size_t TagSize(const char (&)[N]) {
  return N - 1;
}

// An icon set starts with kIconSet; an animation with kAnimation, and may end
// with the kVisible field.
inline constexpr char kIconSet[] = "LVXIcons";
inline constexpr char kAnimation[] = "LVXAnimation";
inline constexpr char kVisible[] = "Visible";

// A full splash file: a head tag, then tagged sections up to the end tag. All
// its tags have the same length.
inline constexpr char kFullHead[] = "LVXFullData";
inline constexpr char kFullClosingAllow[] = "ClosingAllo";
inline constexpr char kFullTexts[] = "LVXTextData";
inline constexpr char kFullIcons[] = "LVXIconData";
inline constexpr char kFullAnimations[] = "LVXAnimData";
inline constexpr char kFullEnd[] = "LVX_EndData";
// The optional block of desktop settings after the end tag, which readers that
// do not know it never reach.
inline constexpr char kFullDesktop[] = "LVXDeskData";
inline constexpr size_t kFullTagSize = TagSize(kFullHead);
static_assert(TagSize(kFullClosingAllow) == kFullTagSize && TagSize(kFullTexts) == kFullTagSize &&
              TagSize(kFullIcons) == kFullTagSize && TagSize(kFullAnimations) == kFullTagSize &&
              TagSize(kFullEnd) == kFullTagSize && TagSize(kFullDesktop) == kFullTagSize);

}  // namespace lvx::tags
