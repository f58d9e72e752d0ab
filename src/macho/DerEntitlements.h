#pragma once

#include <string>
#include <string_view>

namespace korvane::macho {

// The DER form of a code signature's entitlements (the blob in slot 7, newer
// signatures carry it beside or instead of the XML one), turned into the XML
// property list the XML blob would hold.
//
// Layout: [APPLICATION 16] { INTEGER version, dictionary }, where a
// dictionary is [CONTEXT 16] (also accepted: SET) holding SEQUENCE { UTF8String
// key, value } pairs, an array is a SEQUENCE, and values are BOOLEAN, INTEGER
// and UTF8String. Only definite lengths are read; every length is checked
// against its container, nesting stops at kMaxDepth and the text at
// kMaxXmlBytes. Anything else throws MachOError naming the byte offset.
namespace DerEntitlements {

inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxXmlBytes = 4u * 1024 * 1024;

std::string toXml(std::string_view der);

} // namespace DerEntitlements

} // namespace korvane::macho
