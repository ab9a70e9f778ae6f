// Names for the rows of a table of cases: every case struct with a `what`
// member shows that text as its test name and when GoogleTest prints it,
// instead of a byte dump.
#pragma once

#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

template <class Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.what, os) {
    return os << c.what;
}

// The case's `what`, with everything but letters and digits made '_'.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    }
};
