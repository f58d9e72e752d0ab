#include "core/process/RuntimeEnvironment.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane {
namespace {

std::optional<std::string> valueOf(const char* value)
{
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(RuntimeEnvironmentTest, SandboxIsToldByContainerVariableOrHomeFolder)
{
    struct Case {
        const char* containerID; // nullptr: unset
        const char* home;
        bool sandboxed;
    };
    const Case cases[] = {
        {nullptr, "/home/dev", false},
        {"", "/home/dev", true},
        {"com.example.korvane", "/home/dev", true},
        {nullptr, "/Users/dev/Library/Containers/com.example.korvane/Data", true},
        {nullptr, "/Users/dev/Library/Container", false},
        {nullptr, "/Users/dev/library/containers/x", false},
    };
    for (const Case& c : cases) {
        test::ScopedEnvironment env;
        env.set("APP_SANDBOX_CONTAINER_ID", valueOf(c.containerID));
        env.set("HOME", valueOf(c.home));
        EXPECT_EQ(RuntimeEnvironment::isAppSandboxed(), c.sandboxed)
            << (c.containerID ? c.containerID : "(unset)") << " " << c.home;
    }
}

TEST(RuntimeEnvironmentTest, WithoutHomeVariableThePasswordEntryIsUsed)
{
    test::ScopedEnvironment env;
    env.set("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    env.set("HOME", std::nullopt);
    // The account's home folder on a build machine is never a container.
    EXPECT_FALSE(RuntimeEnvironment::isAppSandboxed());
}

} // namespace
} // namespace korvane
