/*
 * Passes the parsed options to Run, whose result becomes the exit code.
 */
#include "demos/magic/lvx_demo_magic.h"

int main(int argc, char** argv) { return lvx::LVXDemoMagic::Run(lvx::demos::ParseCommandLine(argc, argv)); }
