#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// A case of a parameterised table named by what it says it is, so that CTest
// lists it by that name and `ctest -R` runs it alone: letters and digits
// kept, apostrophes dropped, every other run of characters one underscore.
inline std::string case_name(const char* what) {
    std::string name;
    bool gap = false;
    for (const char* c = what; *c != '\0'; ++c) {
        if (*c == '\'') {
            continue; // "the buffer's end" reads buffers_end
        }
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
            if (gap && !name.empty()) {
                name += '_';
            }
            name += *c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: each row named by its `what`.
struct NamedByWhat {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return case_name(info.param.what);
    }
};
