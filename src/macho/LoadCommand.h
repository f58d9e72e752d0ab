#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::macho {

// One load command: its type, its declared size and its bytes (cmd and
// cmdsize included), a view into the file's data.
struct LoadCommand {
    std::uint32_t command = 0;
    std::uint32_t size = 0;
    std::uint64_t offset = 0;  // from the start of the thin file
    std::string_view bytes;
};

} // namespace korvane::macho
