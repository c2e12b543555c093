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
