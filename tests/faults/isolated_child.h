// Running one test again in a child process whose library path holds no
// encoder library: the dynamic loader reads the path when a process starts,
// so a job that must find no encoder library at all needs a process of its
// own.
#pragma once

#include <string>

namespace VelmoraTest {

// True in the child.
bool InIsolatedChild();

struct ChildRun {
    int exitStatus = -1;  // -1: killed by a signal
    std::string output;   // the child's standard output and error
};

// Runs the current test alone in a child with LD_LIBRARY_PATH set to
// `libraryDirectory` only.
ChildRun RunCurrentTestInIsolatedChild(const std::string& libraryDirectory);

// The directory of the file that holds the engine (this test program, which
// links it), where a job looks for the encoder library last.
std::string EngineDirectory();

}  // namespace VelmoraTest
