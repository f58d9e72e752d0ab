#pragma once

#include <cstddef>
#include <cstdint>

// On-disk constants of the Mach-O and code-signature formats, written from the
// published format descriptions. Private to the reader.
namespace korvane::macho::detail {

// Thin files: the magic as read little-endian.
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kCigam32 = 0xCEFAEDFE;
constexpr std::uint32_t kCigam64 = 0xCFFAEDFE;
constexpr std::size_t kHeaderSize32 = 28;
constexpr std::size_t kHeaderSize64 = 32;

// Universal files: the magic as read big-endian.
constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;
constexpr std::size_t kFatHeaderSize = 8;
constexpr std::size_t kFatArchSize = 20;
constexpr std::size_t kFatArch64Size = 32;

// Load commands.
constexpr std::uint32_t kCmdRequiredByDyld = 0x80000000;
constexpr std::uint32_t kCmdCodeSignature = 0x1D;
constexpr std::size_t kLoadCommandHeaderSize = 8;
constexpr std::size_t kLinkeditDataCommandSize = 16;

// Code-signature blobs: all fields big-endian.
constexpr std::uint32_t kBlobEmbeddedSignature = 0xFADE0CC0;
constexpr std::uint32_t kBlobCodeDirectory = 0xFADE0C02;
constexpr std::uint32_t kBlobRequirements = 0xFADE0C01;
constexpr std::uint32_t kBlobEntitlements = 0xFADE7171;
constexpr std::uint32_t kBlobDerEntitlements = 0xFADE7172;
constexpr std::uint32_t kBlobWrapper = 0xFADE0B01;
constexpr std::uint32_t kBlobLaunchConstraint = 0xFADE8181;
constexpr std::size_t kBlobHeaderSize = 8;
constexpr std::size_t kSuperBlobHeaderSize = 12;
constexpr std::size_t kBlobIndexSize = 8;

// CodeDirectory versions that add fields, and the size of the fixed part up to
// and including each one's fields.
constexpr std::uint32_t kCodeDirectoryScatter = 0x20100;
constexpr std::uint32_t kCodeDirectoryTeam = 0x20200;
constexpr std::uint32_t kCodeDirectoryCodeLimit64 = 0x20300;
constexpr std::uint32_t kCodeDirectoryExecSegment = 0x20400;
constexpr std::uint32_t kCodeDirectoryRuntime = 0x20500;
constexpr std::size_t kCodeDirectoryBaseSize = 44;

} // namespace korvane::macho::detail
