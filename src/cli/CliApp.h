#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace korvane::cli {

// Where the command writes, and what those places are.
struct Terminal {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    bool colourAllowed = true; // false when NO_COLOR is set or TERM is "dumb"
};

// Runs the korvane command with its arguments (without the program name) and
// returns the exit status.
int runKorvane(const std::vector<std::string>& arguments, const Terminal& terminal);

} // namespace korvane::cli
