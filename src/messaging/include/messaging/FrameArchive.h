#pragma once
// The archive forms media frames share: a time stamp as six 16-bit fields and the milliseconds, and a
// data block written and read in pieces of at most `blockSize` bytes.
#include <cstdint>

#include <platform/archive.h>

#include "runtime/TimeStamp.h"

void WriteTimeStamp(platform::Archive& archive, const TimeStamp& stamp);
void ReadTimeStamp(platform::Archive& archive, TimeStamp& stamp);

void WriteDataBlocks(platform::Archive& archive, const std::uint8_t* data, std::uint32_t length,
                     std::uint32_t blockSize);
// `data` holds `length` bytes already.
void ReadDataBlocks(platform::Archive& archive, std::uint8_t* data, std::uint32_t length,
                    std::uint32_t blockSize);
