#pragma once
// Private to platform/graphics (and its tests): the text layer's early start.
//
// A program's first text call reads fontconfig's configuration and cache files,
// sorts the fonts for its pattern and opens the first face: some 30 ms, more
// than a whole minimal window program takes to show its first frame. The first
// TGraphicsStartup therefore starts one thread that makes that first call (and
// the italic face's, which a splash's small print often uses) through the
// ordinary text calls, so it holds the text lock exactly as any drawing thread
// would, while the host goes on with work that needs no text (decoding
// pictures). Whoever needs text meanwhile waits on the text lock for at most
// the current step, and then finds the work done.

namespace lvx::text_internal {

// Starts the warm-up thread, once per program: later calls do nothing. Called
// by the first TGraphicsStartup with the start-up mutex held.
void StartTextWarmUp();
// Lets the warm-up end after its current step and joins its thread, so that
// nothing runs in the text libraries once the last guard is gone. Called by the
// last TGraphicsStartup with the start-up mutex held, before the shared caches
// are released; safe when no warm-up runs.
void FinishTextWarmUp();

}  // namespace lvx::text_internal
