#include "ConsoleFile.h"

#include <platform/disk_file.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace Relio {

namespace {

std::string Reason(int error) {
  if (error == EINVAL) return "not a regular file";
  return std::strerror(error);
}

// Opens `path` for `mode`; false, with the reason in `error`, for an empty name, a name with a control
// character (a byte below 0x20, or DEL: never meant in a typed name, and the name would carry it into the
// file system and into every message that shows it) or a file that cannot be opened.
bool OpenNamed(platform::DiskFile& file, const std::string& path, platform::DiskFile::Mode mode,
               std::string& error) {
  if (path.empty()) {
    error = "no file name";
    return false;
  }
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      error = "a control character in the file name";
      return false;
    }
  }
  if (!file.Open(path, mode)) {
    error = Reason(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ConsoleFile::Load(ConsoleBuffer& console, const std::string& path, std::string& error) {
  platform::DiskFile file;
  if (!OpenNamed(file, path, platform::DiskFile::Mode::readRegular, error)) return false;
  BoundedLines text(console.Capacity());
  try {
    // The newest whole lines within the capacity lie in the last capacity + 1 bytes (the byte before them
    // ends a line), so a large file is read from there; a file that grows meanwhile is read as it was. A
    // file that tells no length (the kernel's /proc and /sys files say 0 whatever they hold) is read as a
    // stream to its end, the text keeping its newest whole lines as it goes, as of a large file.
    const std::uint64_t length = file.GetLength();
    const std::uint64_t keep = static_cast<std::uint64_t>(console.Capacity()) + 1;
    std::uint64_t left = length != 0 ? length : std::numeric_limits<std::uint64_t>::max();
    if (length > keep) {
      file.Seek(static_cast<std::int64_t>(length - keep), platform::File::SeekFrom::begin);
      left = keep;
    }
    std::vector<char> buffer(64 * 1024);
    while (left > 0) {
      const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
      const std::size_t got = file.Read(buffer.data(), want);
      if (got == 0) break;  // its end, or shortened meanwhile
      text.Append(std::string_view(buffer.data(), got));
      left -= got;
    }
  } catch (const platform::FileError& failure) {
    error = Reason(failure.osError());
    return false;
  }
  console.Replace(std::move(text));
  return true;
}

bool ConsoleFile::Save(const ConsoleBuffer& console, const std::string& path, std::string& error) {
  platform::DiskFile file;
  if (!OpenNamed(file, path, platform::DiskFile::Mode::writeRegular, error)) return false;
  const std::string text = console.Text();
  try {
    file.Write(text.data(), text.size());
  } catch (const platform::FileError& failure) {
    error = Reason(failure.osError());
    return false;
  }
  return true;
}

}  // namespace Relio
