// A fresh temporary directory as the working directory for the length of a
// test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

struct intempdir : testing::Test {
    std::filesystem::path before, dir;
    void SetUp() override
    {
        before = std::filesystem::current_path();
        std::string t = (std::filesystem::temp_directory_path() / "quortuntestXXXXXX").string();
        dir = mkdtemp(t.data());
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(dir);
    }
};
