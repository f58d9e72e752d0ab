// The preflight walk must read XML and binary lists exactly as libplist 2.2
// does: whatever it lets through, libplist builds at the depth (and, for
// binary, with the number of values) that it measured; and what it refuses
// for a structural fault, libplist refuses too. Inputs refused for depth or
// expansion are not handed to libplist: that is what the walk is for.
#include "core/plist/PlistPreflight.h"
#include "core/plist/PropertyList.h"

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

struct TreeSize {
    int depth = 0;
    std::size_t values = 0;
};

// Depth in containers and number of values (dictionary keys included), without recursion.
TreeSize measure(plist_t root)
{
    TreeSize size;
    std::vector<std::pair<plist_t, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, parents] = stack.back();
        stack.pop_back();
        ++size.values;
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT) continue;
        size.depth = std::max(size.depth, parents + 1);
        if (type == PLIST_ARRAY) {
            const std::uint32_t n = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < n; ++i) stack.emplace_back(plist_array_get_item(node, i), parents + 1);
        } else {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                std::free(key);
                if (!item) break;
                ++size.values;  // the key
                stack.emplace_back(item, parents + 1);
            }
            std::free(it);
        }
    }
    return size;
}

[[noreturn]] void mismatch(const std::string& what)
{
    std::fprintf(stderr, "preflight disagrees with libplist: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool binary = input.substr(0, 8) == "bplist00";

    detail::PreflightReport report;
    std::string refusal;
    try {
        report = binary ? detail::preflightBinaryPlist(input) : detail::preflightXmlPlist(input);
    } catch (const PlistError& e) {
        refusal = e.what();
        if (refusal.find("nested more than") != std::string::npos ||
            refusal.find("once its shared objects are expanded") != std::string::npos ||
            refusal.find("holds a zero byte") != std::string::npos ||
            refusal.find("key with a zero character") != std::string::npos) {
            return 0;  // refused on purpose where libplist would go on
        }
    }

    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(input.data(), static_cast<std::uint32_t>(size), &root);
    } else {
        plist_from_xml(input.data(), static_cast<std::uint32_t>(size), &root);
    }
    if (!root) return 0;
    const TreeSize built = measure(root);
    plist_free(root);

    if (!refusal.empty()) mismatch("refused (" + refusal + ") what libplist reads");
    if (built.depth != report.depth) {
        mismatch("measured depth " + std::to_string(report.depth) + ", libplist built " + std::to_string(built.depth));
    }
    if (binary && built.values != report.values) {
        mismatch("counted " + std::to_string(report.values) + " values, libplist built " +
                 std::to_string(built.values));
    }
    return 0;
}
