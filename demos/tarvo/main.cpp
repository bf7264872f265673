/*
 * Passes the parsed options to Run, whose session code becomes the exit status.
 */
#include "demos/tarvo/lvx_demo_tarvo.h"

int main(int argc, char** argv) { return lvx::LVXDemoTarvo::Run(lvx::demos::ParseCommandLine(argc, argv)); }
