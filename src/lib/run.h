#pragma once

namespace galvorue {

// The whole life of the process; returns its exit code.
int run(int argc, char** argv);

}  // namespace galvorue
