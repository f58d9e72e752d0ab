#pragma once

namespace korvane {

// Facts about the process's surroundings, read afresh on every call.
namespace RuntimeEnvironment {

// True inside the platform's application sandbox: APP_SANDBOX_CONTAINER_ID is
// set (even to nothing), or the home folder lies under a container
// (its path contains "/Library/Containers/").
bool isAppSandboxed();

// True when KORVANE_UNPACKER is "unzip": .ipa archives are then unpacked with
// the unzip tool even in a build that can unpack them in process.
bool prefersUnzipTool();

} // namespace RuntimeEnvironment

} // namespace korvane
