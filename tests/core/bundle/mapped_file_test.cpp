#include "core/bundle/MappedFile.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A bundle rebuilt while it is scanned: the file shrinks after it was mapped.
// Reading past its new end once ended the whole process with SIGBUS; now the
// missing pages read as zeros and the mapping says it is no longer whole.
TEST(MappedFileTest, AFileThatShrinksWhileMappedIsAnErrorNotACrash)
{
    test::TemporaryDirectory tmp;
    const fs::path file = tmp / "Binary";
    const std::size_t size = 64 * 4096;
    test::writeFile(file, std::string(size, 'x'));
    const auto mapped = MappedFile::open(file);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->bytes().size(), size);
    EXPECT_EQ(mapped->bytes()[size - 1], 'x');
    EXPECT_TRUE(mapped->intact());

    ASSERT_EQ(::truncate(file.c_str(), 4096), 0);
    const std::string_view bytes = mapped->bytes();
    EXPECT_EQ(bytes[100], 'x');         // still inside the file
    EXPECT_EQ(bytes[size - 1], '\0');   // a page past its new end
    EXPECT_EQ(bytes[size / 2], '\0');
    EXPECT_FALSE(mapped->intact());
    try {
        mapped->requireIntact(file);
        ADD_FAILURE() << "a shrunken file passed as whole";
    } catch (const FileChangedError& error) {
        EXPECT_EQ(error.path(), file);
        EXPECT_NE(std::string(error.what()).find("became shorter while it was read"), std::string::npos);
    }

    // Another mapping of the same path is whole again, and a fresh one does
    // not inherit the old one's state.
    const auto again = MappedFile::open(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes().size(), 4096u);
    EXPECT_TRUE(again->intact());
}

} // namespace
} // namespace korvane
