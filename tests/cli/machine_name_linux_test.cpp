// The system that a report of figures names, as the kernel tells it in
// /proc as well: its name and release, then the machine in parentheses.
#include "cli/commands/machine_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string kernelWord(const char *path)
{
    std::ifstream in(path);
    std::string word;
    std::getline(in, word);
    return word;
}

TEST(MachineName, NamesTheKernelAndItsRelease)
{
    const std::string type = kernelWord("/proc/sys/kernel/ostype");
    const std::string release = kernelWord("/proc/sys/kernel/osrelease");
    if (type.empty() || release.empty())
        GTEST_SKIP() << "no /proc/sys/kernel here";
    const std::string name = pinlamp::cli::machineName();
    EXPECT_THAT(name, ::testing::StartsWith(type + " " + release + " ("));
    EXPECT_THAT(name, ::testing::EndsWith(")"));
    EXPECT_GT(name.size(), type.size() + release.size() + 4) << "the machine is named";
}

} // namespace
