#pragma once
// How `lvx info` and `lvx validate` print a walk: a readable summary for a
// terminal, or JSON for programs. Pure functions of their arguments.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "tools/lvx/info_report.h"

namespace lvx::tool {

// The summary: one block per section with sizes, settings, items and the byte
// offsets of sections and pictures. walk is WalkFile's of data without kept
// lists; each list is walked again from data as it is printed, so nothing
// grows with the file but the text written.
void PrintInfoText(const std::string& file, const TWalkResult& walk, std::span<const uint8_t> data,
                   std::ostream& out);
// {"file", "kind", "title", "size", "info", "problems"} in the commands' JSON
// layout, written as it is made: the same text as PrettyJson(InfoJson(...)) of
// a walk that kept its lists.
void PrintInfoJson(const std::string& file, const TWalkResult& walk, std::span<const uint8_t> data,
                   std::ostream& out);
// The same document as a value, of a walk that kept its lists.
TJson InfoJson(const std::string& file, const TWalkResult& walk);

// One line per problem: "FILE: offset N: error: message", in file order.
void PrintProblems(const std::string& file, const TWalkResult& walk, std::ostream& out);
// {"file", "kind", "valid", "errors", "warnings", "problems"}.
TJson ValidateJson(const std::string& file, const TWalkResult& walk);

}  // namespace lvx::tool
