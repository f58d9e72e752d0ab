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

// Has the C library's allocator hand blocks of 1 MiB or more straight back
// to the system when freed, instead of raising that threshold as it goes
// (glibc's default): a scan's large buffers (unpacking chunks, one binary's
// strings output at a time) then stop piling up in the threads' heaps.
// Called once, at the start of a program, before its threads start.
void returnLargeBlocksToTheSystem();

// Hands the free memory of every thread's heap back to the system (glibc's
// malloc_trim): after a scan, whose many rule threads each leave some free
// memory in a heap of their own, so that scans in a row do not pile it up.
void releaseFreeMemory();

} // namespace RuntimeEnvironment

} // namespace korvane
