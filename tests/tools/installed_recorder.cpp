/*
 * Runs the recorder under test, either to its end or left going as a child process, with the same
 * path and environment rules for both; also probes the sound server and splits output into lines.
 */
#include "installed_recorder.h"

#include <cstdlib>

namespace VelmoraTest {

std::string RecorderPath() {
    // An empty VELMORA_REC counts as unset, so the installed path is used.
    if (const char* path = std::getenv("VELMORA_REC"); path && *path) return path;
    return VELMORA_REC_INSTALLED;
}

ProcessOptions RecorderOptions(ProcessOptions options) {
    // try_emplace leaves a value the caller has set, so a test can still choose its own locale.
    for (const char* name : {"LD_LIBRARY_PATH", "LC_ALL", "LC_CTYPE", "LANGUAGE"})
        options.environment.try_emplace(name, "");
    options.environment.try_emplace("LANG", "C");
    return options;
}

ProcessResult RunRecorder(const std::vector<std::string>& arguments, const ProcessOptions& options,
                          std::chrono::milliseconds guard) {
    std::vector<std::string> argv{RecorderPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, RecorderOptions(options), guard);
}

std::unique_ptr<ChildProcess> StartRecorder(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    std::vector<std::string> argv{RecorderPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(argv, RecorderOptions(options));
}

bool SoundServerAnswers() {
    ChildProcess info({"pactl", "info"});
    return info.Started() && info.Wait(std::chrono::seconds(20)).exitStatus == 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        // Text after the last newline still counts as a line, while a final newline adds no empty
        // one.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

}  // namespace VelmoraTest
