// PropertyList::parse on arbitrary bytes. A PlistError is the only allowed
// failure; any other exception, a crash, a sanitizer report, a leak or a
// runaway allocation is a bug. Whatever is read must also survive the
// writers: what toBinary writes reads back as the same value; what toXml
// writes reads back, and writing that again gives the same text (XML keeps
// dates to the second, so the value may differ). Binary output is not
// compared as bytes: libplist shares equal data objects by a hash of their
// address, so its bytes vary from run to run.
#include "core/plist/PropertyList.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace korvane;

namespace {

[[noreturn]] void fault(const char* form, const std::string& what)
{
    std::fprintf(stderr, "%s round trip: %s\n", form, what.c_str());
    std::abort();
}

bool sameReal(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const PlistValue& a, const PlistValue& b)
{
    if (a.storage().index() != b.storage().index()) return false;
    if (const double* x = a.asReal()) return sameReal(*x, *b.asReal());
    if (const PlistDate* x = a.asDate()) return sameReal(x->secondsSinceReferenceDate, b.asDate()->secondsSinceReferenceDate);
    if (const PlistArray* x = a.asArray()) {
        const PlistArray& y = *b.asArray();
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i) {
            if (!same((*x)[i], y[i])) return false;
        }
        return true;
    }
    if (const PlistDictionary* x = a.asDictionary()) {
        const PlistDictionary& y = *b.asDictionary();
        if (x->size() != y.size()) return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second)) return false;
        }
        return true;
    }
    return a == b;
}

// Written, or nullopt when the writer refuses the value (a string holding a
// zero character, a date the XML form cannot spell).
std::optional<std::string> written(const PlistValue& value, std::string (*write)(const PlistValue&))
{
    try {
        return write(value);
    } catch (const PlistError&) {
        return std::nullopt;
    }
}

PlistValue readBack(const std::string& bytes, const char* form)
{
    try {
        return PropertyList::parse(bytes);
    } catch (const PlistError& e) {
        fault(form, std::string("own output does not read back: ") + e.what());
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
    if (const auto binary = written(value, PropertyList::toBinary)) {
        if (!same(readBack(*binary, "binary"), value)) fault("binary", "the value read back differs");
    }
    if (const auto xml = written(value, PropertyList::toXml)) {
        const auto again = written(readBack(*xml, "XML"), PropertyList::toXml);
        if (!again) fault("XML", "what was read back cannot be written");
        if (*again != *xml) fault("XML", "writing what was read back gives other text");
    }
    return 0;
}
