// The velmora-rec that the install fixture put into its prefix, run the way
// a user runs it: no library path, the C locale, nothing inherited that
// would let it find the build tree.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace VelmoraTest {

// VELMORA_REC from the environment, else the fixture's install.
std::string RecorderPath();

// `options` with the recorder's environment added.
ProcessOptions RecorderOptions(ProcessOptions options = {});

ProcessResult RunRecorder(const std::vector<std::string>& arguments, const ProcessOptions& options = {},
                          std::chrono::milliseconds guard = std::chrono::minutes(2));
std::unique_ptr<ChildProcess> StartRecorder(const std::vector<std::string>& arguments,
                                            const ProcessOptions& options = {});

// True when a PulseAudio server answers (`pactl info`), as the one
// scripts/with-sound-server.sh starts.
bool SoundServerAnswers();

// The lines of `text`, each without its newline.
std::vector<std::string> Lines(const std::string& text);

}  // namespace VelmoraTest
