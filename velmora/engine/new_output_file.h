// Creating a recording's output file without ever opening one that exists:
// the name is chosen while the file is absent, but another program (or a
// second job with the same template) may create it before we do.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace VelmoraNative {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

struct NewOutputFile {
    FilePointer file;  // null when no file could be created
    std::string path;  // the path created, or the last one that failed
};

// Creates the file `nextName` names, for writing, only if it does not exist.
// When the name was taken in the meantime, asks `nextName` again and retries,
// as long as the answer changes and at most a hundred times.
NewOutputFile CreateNewOutputFile(const std::function<std::string()>& nextName);

}  // namespace VelmoraNative
