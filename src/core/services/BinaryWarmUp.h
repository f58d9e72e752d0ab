#pragma once

#include "core/models/CancellationToken.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>

namespace korvane {

class BinaryReferenceCache;

// Work on the binaries of an .ipa that starts while the archive is still
// unpacking. As each file is written, a Mach-O file where the rules look for
// binaries (the bundle's top level, Frameworks, app extensions and watch
// apps) gets its strings extracted through the scan's caching runner; the
// rules later ask for the very same run and find its output waiting.
// Reading all of a binary is the largest part of the rules' work, and doing
// it while its pages are fresh overlaps it with the rest of the unpacking.
//
// Only a cache is filled: a file passed over here is extracted when a rule
// asks, and nothing the rules see depends on what was warmed.
namespace BinaryWarmUp {

// Whether `file`, below `extractionFolder`, lies where the rules look for
// binaries: Payload/<name>.app/<name> (the usual executable; other top-level
// files are not read by the rules), anything under its Frameworks folder that
// is a .dylib or inside a .framework, and the top level of a bundle in
// PlugIns, Extensions or Watch; never a hidden entry. The file itself is not
// read. Which Payload app is scanned is the extractor's choice: its hook only
// passes files of that app.
bool isLikelyBinaryPlace(const std::filesystem::path& extractionFolder, const std::filesystem::path& file);

// The strings run of `file` through `runner`, when it lies in such a place
// and starts like a Mach-O file. With `facts`, the run is read into the
// scan's string facts there (and the output let go); without, the output
// waits in the runner's cache. Never throws: a failure is left for the rule
// that asks to meet (both caches keep a failure as they keep a result).
// Once `cancel` is cancelled nothing is read or started.
void fileWritten(ProcessRunning& runner, const DeveloperTools& tools, const std::filesystem::path& extractionFolder,
                 const std::filesystem::path& file, const CancellationToken& cancel = CancellationToken(),
                 BinaryReferenceCache* facts = nullptr);

} // namespace BinaryWarmUp

} // namespace korvane
