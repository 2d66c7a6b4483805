#include "engine_output.h"

#include <velmora/host/platform_hooks.h>

#include <cstdio>
#include <utility>

namespace VelmoraRec {
namespace {

// One write per line, so that lines from the engine's threads never mix.
void WriteLine(std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

EngineOutput::EngineOutput(EngineOutputOptions options) {
    VelmoraNative::SetMessageBoxHandler([hints = std::move(options.hints)](std::string_view text) {
        std::string line(text);
        if (auto hint = hints.find(text); hint != hints.end()) line += '\n' + hint->second;
        WriteLine(std::move(line));
    });
    if (options.trace) VelmoraNative::SetTraceSink([](std::string_view line) { WriteLine(std::string(line)); });
}

EngineOutput::~EngineOutput() {
    VelmoraNative::SetTraceSink({});
    VelmoraNative::SetMessageBoxHandler({});
}

}  // namespace VelmoraRec
