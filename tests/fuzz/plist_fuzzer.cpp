// PropertyList::parse on arbitrary bytes. A PlistError is the only allowed
// failure; any other exception, a crash, a sanitizer report, a leak or a
// runaway allocation is a bug. Whatever is read must also be writable in both
// forms, and what the writers produce must read back.
#include "core/utilities/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace korvane;

namespace {

void readBack(const std::string& written, const char* form)
{
    try {
        PropertyList::parse(written);
    } catch (const PlistError& e) {
        std::fprintf(stderr, "own %s output does not read back: %s\n", form, e.what());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PlistValue value;
    try {
        value = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const PlistError&) {
        return 0;
    }
    std::string binary, xml;
    try {
        binary = PropertyList::toBinary(value);
        xml = PropertyList::toXml(value);
    } catch (const PlistError&) {
        return 0;  // e.g. a string holding a zero character
    }
    readBack(binary, "binary");
    readBack(xml, "XML");
    return 0;
}
