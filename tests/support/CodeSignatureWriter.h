#pragma once

#include "support/MachOBuilder.h"

#include <cstdint>
#include <string>
#include <string_view>

// Writes the embedded code signature MachOBuilder::sign asks for: a
// superblob with a CodeDirectory (version 0x20500, or 0x20400 when
// linker-signed; SHA-256 page hashes of 4 KiB pages), the requirement set,
// the entitlements and the CMS signature wrapper, all big-endian, from the
// published format. Private to the builders.
namespace korvane::test::detail::CodeSignatureWriter {

// The bytes LC_CODE_SIGNATURE reserves for a signature over `codeLimit`
// bytes: the blobs' exact size plus room for the CMS signature, 16-aligned.
std::uint64_t reservedSize(const SigningOptions& options, std::uint64_t codeLimit);

// The signature over `code` (every byte before the signature). No longer
// than reservedSize for the same size.
std::string write(const SigningOptions& options, std::string_view code);

} // namespace korvane::test::detail::CodeSignatureWriter
