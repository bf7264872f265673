#pragma once
// The project's own identity, shown and opened by the demos: the home page that
// the pool's link item and the demo windows open, and the name and address of
// the mail link. One place, so every program agrees.

namespace lvx {

inline constexpr char kHomePage[] = "https://lumivex.dev";
inline constexpr char kAuthorName[] = "Lumivex developers";
inline constexpr char kAuthorMail[] = "dev@lumivex.dev";

}  // namespace lvx
