#pragma once

// The whole program: scans the command line, converts, and returns the exit
// status. Only this function's caller leaves the process.
int RealMain(int argc, char** argv);
