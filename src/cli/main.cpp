/*
 * Hands the command line unchanged to RealMain, whose result becomes the exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return RealMain(argc, argv); }
