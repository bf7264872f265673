#pragma once
// The strict walkers behind `lvx info` and `lvx validate`.
//
// Each walks one format over a bounds-checked view of the whole file and
// records what it finds (sections, fields, byte offsets) and every problem,
// each with the absolute offset where it lies. A walker never stops at the
// first problem it can step over: a picture that does not decode, an odd
// counted string or a value out of range is recorded and the walk goes on. A
// structural problem (the data ends early, an unknown tag, a length that runs
// past its container) ends the walk of the container it is in; a block whose
// length is known is left and the walk continues after it.
//
// The walkers decode every picture they meet with the graphics layer, so a
// TGraphicsStartup should exist. Pure otherwise; any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "tools/lvx/formats.h"

namespace lvx::tool {

using TJson = nlohmann::ordered_json;

enum class TSeverity { Error, Warning };

struct TProblem {
  int64_t Offset = 0;
  TSeverity Severity = TSeverity::Error;
  // The library's own reader fails on it (rather than reading around it).
  bool Structural = false;
  std::string Message;
};

struct TWalkResult {
  TFileKind Kind = TFileKind::Unknown;
  int64_t Size = 0;
  // What was found, in file order; offsets are absolute. The shape per kind is
  // documented in docs/lvx.md ("info --json").
  TJson Info;
  std::vector<TProblem> Problems;

  int ErrorCount() const;
  int WarningCount() const;
  bool HasStructuralErrors() const;
  // The first error in file order, or null.
  const TProblem* FirstError() const;
};

// Recognises the format and walks it.
TWalkResult WalkFile(std::span<const uint8_t> data);

}  // namespace lvx::tool
