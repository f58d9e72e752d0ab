/*
 * Reads the home folder and environment variables to tell whether the process runs in a macOS app
 * container and which unpacker is wanted, and tunes glibc's allocator; on other C libraries the
 * memory calls do nothing.
 */
#include "core/process/RuntimeEnvironment.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace korvane::RuntimeEnvironment {

namespace {

std::string homeFolder()
{
    // An empty HOME falls back to the password database; with neither, the result is empty.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

} // namespace

bool isAppSandboxed()
{
    if (std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr) return true;
    return homeFolder().find("/Library/Containers/") != std::string::npos;
}

bool prefersUnzipTool()
{
    const char* setting = std::getenv("KORVANE_UNPACKER");
    return setting != nullptr && std::string(setting) == "unzip";
}

// With glibc, blocks of 1 MiB or more get their own mappings, which go back to the system as soon
// as they are freed.
void returnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // Setting the threshold also turns off its growth.
    (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

// Gives free heap memory back to the system; a no-op without glibc.
void releaseFreeMemory()
{
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

} // namespace korvane::RuntimeEnvironment
