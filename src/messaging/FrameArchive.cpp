/*
 * Encodes TimeStamps and byte buffers, either through an archive or as raw little-endian bytes. A
 * stamp is six 16-bit fields in year-to-second order, then a 32-bit millisecond, so its raw form
 * takes 16 bytes; readers must use the writers' order.
 */
#include "messaging/FrameArchive.h"

#include <algorithm>

void WriteTimeStamp(platform::Archive& archive, const TimeStamp& stamp) {
  for (std::uint16_t field : {stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second}) {
    archive.WriteU16(field);
  }
  archive.WriteU32(stamp.millisecond);
}

void ReadTimeStamp(platform::Archive& archive, TimeStamp& stamp) {
  for (std::uint16_t* field :
       {&stamp.year, &stamp.month, &stamp.day, &stamp.hour, &stamp.minute, &stamp.second}) {
    *field = archive.ReadU16();
  }
  stamp.millisecond = archive.ReadU32();
}

void WriteDataBlocks(platform::Archive& archive, const std::uint8_t* data, std::uint32_t length,
                     std::uint32_t blockSize) {
  for (std::uint32_t done = 0; done < length;) {
    // The last block takes the remainder: length 10 with blockSize 4 moves 4, 4, then 2 bytes.
    const std::uint32_t block = std::min(blockSize, length - done);
    archive.Write(data + done, block);
    done += block;
  }
}

void ReadDataBlocks(platform::Archive& archive, std::uint8_t* data, std::uint32_t length,
                    std::uint32_t blockSize) {
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t block = std::min(blockSize, length - done);
    archive.Read(data + done, block);
    done += block;
  }
}

void StoreRawU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t LoadRawU32(const std::uint8_t* in) {
  // The top byte is widened to 32 bits before shifting, since an int shifted left by 24 could
  // overflow when the byte is 0x80 or above.
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// The output needs 16 bytes: 2 for each of the six fields, then 4 for the millisecond.
void StoreRawTimeStamp(std::uint8_t* out, const TimeStamp& stamp) {
  for (std::uint16_t field : {stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second}) {
    out[0] = static_cast<std::uint8_t>(field);
    out[1] = static_cast<std::uint8_t>(field >> 8);
    out += 2;
  }
  StoreRawU32(out, stamp.millisecond);
}

void LoadRawTimeStamp(const std::uint8_t* in, TimeStamp& stamp) {
  for (std::uint16_t* field :
       {&stamp.year, &stamp.month, &stamp.day, &stamp.hour, &stamp.minute, &stamp.second}) {
    *field = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
    in += 2;
  }
  stamp.millisecond = LoadRawU32(in);
}

std::uint64_t RawBytesLeft(platform::File& file) {
  const std::uint64_t position = file.Seek(0, platform::File::SeekFrom::current);
  const std::uint64_t length = file.GetLength();
  // A position past the end yields 0 rather than wrapping around.
  return length > position ? length - position : 0;
}
