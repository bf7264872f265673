#pragma once
// The backends' side of start-up notification (startup.h).

#include <string>

namespace lvx {

// The claimed id while the start-up is not yet completed; empty otherwise.
// New top-level windows carry it. Any thread.
std::string PendingStartupId();

// The claimed id the first time it is asked for, so that exactly one window
// completes the start-up; empty afterwards and when there is none. Any thread.
std::string TakeStartupIdToComplete();

// The claimed activation token the first time it is asked for, so that one
// window uses it; empty afterwards and when there is none. Any thread.
std::string TakeActivationToken();

}  // namespace lvx
