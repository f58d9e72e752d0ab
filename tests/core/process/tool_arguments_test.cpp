#include "core/process/ToolArguments.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(ToolArgumentsTest, RelativePathsNeverLookLikeOptions)
{
    EXPECT_EQ(ToolArguments::filePath("/abs/-x.app/X"), "/abs/-x.app/X");
    const std::string relative = ToolArguments::filePath("-x.app/X");
    EXPECT_EQ(relative, (fs::current_path() / "-x.app/X").string());
    EXPECT_NE(relative.front(), '-');
}

} // namespace
} // namespace korvane
