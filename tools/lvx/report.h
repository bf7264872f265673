#pragma once
// How `lvx info` and `lvx validate` print a walk: a readable summary for a
// terminal, or JSON for programs. Pure functions of their arguments.

#include <ostream>
#include <string>

#include "tools/lvx/walker.h"

namespace lvx::tool {

// The summary: one block per section with sizes, settings, items and the byte
// offsets of sections and pictures.
void PrintInfoText(const std::string& file, const TWalkResult& walk, std::ostream& out);
// {"file", "kind", "title", "size", "info", "problems"}.
TJson InfoJson(const std::string& file, const TWalkResult& walk);

// One line per problem: "FILE: offset N: error: message", in file order.
void PrintProblems(const std::string& file, const TWalkResult& walk, std::ostream& out);
// {"file", "kind", "valid", "errors", "warnings", "problems"}.
TJson ValidateJson(const std::string& file, const TWalkResult& walk);

}  // namespace lvx::tool
