/*
 * Hands the parsed command line to Run and returns its code.
 */
#include "demos/marlo/lvx_demo_marlo.h"

int main(int argc, char** argv) { return lvx::LVXDemoMarlo::Run(lvx::demos::ParseCommandLine(argc, argv)); }
