// Plain text tables for a terminal: columns padded to their widest cell
// (East Asian wide characters count two).
#pragma once

#include <string>
#include <vector>

namespace VelmoraScheduler {

class Table {
public:
    explicit Table(std::vector<std::string> headings) { rows_.push_back(std::move(headings)); }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string Render() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace VelmoraScheduler
