// Names parameterised cases after their name field, so that a failure names the case it is.
#ifndef CORVANE_TESTS_SUPPORT_CASE_NAME_H
#define CORVANE_TESTS_SUPPORT_CASE_NAME_H

#include <string>

namespace test_support {

struct ByCaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

}  // namespace test_support

#endif
