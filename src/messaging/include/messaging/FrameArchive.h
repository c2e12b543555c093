#pragma once
// The archive forms media frames share: a time stamp as six 16-bit fields and the milliseconds, and a
// data block written and read in pieces of at most `blockSize` bytes. Raw file records keep the same
// fields little-endian.
#include <cstddef>
#include <cstdint>

#include <platform/archive.h>
#include <platform/file.h>

#include "runtime/TimeStamp.h"

void WriteTimeStamp(platform::Archive& archive, const TimeStamp& stamp);
void ReadTimeStamp(platform::Archive& archive, TimeStamp& stamp);

void WriteDataBlocks(platform::Archive& archive, const std::uint8_t* data, std::uint32_t length,
                     std::uint32_t blockSize);
// `data` holds `length` bytes already.
void ReadDataBlocks(platform::Archive& archive, std::uint8_t* data, std::uint32_t length,
                    std::uint32_t blockSize);

// Little-endian 32-bit numbers of a raw record.
void StoreRawU32(std::uint8_t* out, std::uint32_t value);
std::uint32_t LoadRawU32(const std::uint8_t* in);

// A time stamp in a raw record: six 16-bit fields and the 32-bit milliseconds.
constexpr std::size_t kRawTimeStampSize = 16;
void StoreRawTimeStamp(std::uint8_t* out, const TimeStamp& stamp);
void LoadRawTimeStamp(const std::uint8_t* in, TimeStamp& stamp);

// The bytes of `file` after its position: what a length read from a raw record may claim at most.
std::uint64_t RawBytesLeft(platform::File& file);
