#pragma once

namespace korvane {

// Facts about the process's surroundings, read afresh on every call.
namespace RuntimeEnvironment {

// True inside the platform's application sandbox: APP_SANDBOX_CONTAINER_ID is
// set (even to nothing), or the home folder lies under a container
// (its path contains "/Library/Containers/").
bool isAppSandboxed();

} // namespace RuntimeEnvironment

} // namespace korvane
