#pragma once
// What the command implementations share. Private to tools/lvx.

#include <functional>
#include <string>

#include "tools/lvx/commands.h"
#include "tools/lvx/description.h"
#include "tools/lvx/timeline.h"

namespace lvx::tool {

// Runs a command body, turning whatever it raises into the one error line on
// io.Err and the exit code. file names the input for errors that do not.
int Guarded(TCommandIo& io, const std::string& file, const std::function<int()>& body);

// Reads and parses a timeline file (TToolError on failure, naming the file).
TTimeline LoadTimeline(const std::string& file);

// Prefers the headless display for commands that make windows only in passing
// (a splash's constructor loads a cursor).
void PreferHeadless();

}  // namespace lvx::tool
