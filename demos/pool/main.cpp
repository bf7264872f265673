/*
 * Parses the command line first, then exits with the demo's result.
 */
#include "demos/pool/lvx_demo_pool.h"

int main(int argc, char** argv) { return lvx::LVXDemoPool::Run(lvx::demos::ParseCommandLine(argc, argv)); }
