/*
 * Hands the command-line arguments to run and returns its exit status.
 */
#include "startup/run.h"

int main(int argc, char** argv) { return galvorue::run(argc, argv); }
