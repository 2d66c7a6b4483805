// Log lines to standard error, where the journal takes them: one write per
// line so that lines from several threads never mix.
#pragma once

#include <cstdio>
#include <string>

namespace VelmoraScheduler {

inline void LogLine(std::string line) {
    line = "velmora-scheduler: " + line + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace VelmoraScheduler
