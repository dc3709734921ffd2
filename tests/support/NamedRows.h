#pragma once
// Every row of a parameterised table carries a name. RowName makes it the row's part of
// the test's name; each row type also has a PrintTo that prints the same name, so a
// failure message says which row broke.

#include <gtest/gtest.h>

#include <string>

struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.name);
    }
};
