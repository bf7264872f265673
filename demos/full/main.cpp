/*
 * Turns the command line into options and returns Run's result.
 */
#include "demos/full/lvx_demo_full.h"

int main(int argc, char** argv) { return lvx::LVXDemoFull::Run(lvx::demos::ParseCommandLine(argc, argv)); }
