// Table cases named by their `name` field, in test names and in messages.
#pragma once

#include <ostream>
#include <string>

namespace VelmoraTest {

struct CaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& param) const {
        return param.param.name;
    }
};

// Found by argument-dependent lookup for the cases of this namespace.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

}  // namespace VelmoraTest
