#include "core/utilities/RuntimeEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane {
namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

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
        ScopedVariable container("APP_SANDBOX_CONTAINER_ID", c.containerID);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(RuntimeEnvironment::isAppSandboxed(), c.sandboxed)
            << (c.containerID ? c.containerID : "(unset)") << " " << c.home;
    }
}

TEST(RuntimeEnvironmentTest, WithoutHomeVariableThePasswordEntryIsUsed)
{
    ScopedVariable container("APP_SANDBOX_CONTAINER_ID", nullptr);
    ScopedVariable home("HOME", nullptr);
    // The account's home folder on a build machine is never a container.
    EXPECT_FALSE(RuntimeEnvironment::isAppSandboxed());
}

} // namespace
} // namespace korvane
