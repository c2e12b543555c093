#pragma once
// Names and handling of the files a rotated log leaves behind: the ".BAK" copy of the last log and the
// time-stamped gzip archives "<log path>.YYYYMMDDhhmmss.GZ", purged after a number of days.
#include <ctime>
#include <string>

namespace QivLog {

// "<logPath>.BAK"
std::string BackupPathOf(const std::string& logPath);
// "<logPath>.YYYYMMDDhhmmss.GZ" of the local time `when`.
std::string ArchivePathOf(const std::string& logPath, std::time_t when);

// Appends the gzip form (deflate level 9) of `inputFile` to `outputFile`; an existing archive gets one
// more gzip member, so two rotations in the same second keep both. Appends to one archive, from any
// process, hold the archive's own file lock, so members never interleave. When anything fails the output
// is left as it was before the call (removed when it held nothing). True when the whole input was written.
bool GzipFileToFile(const std::string& inputFile, const std::string& outputFile);

// Whether an archive can be appended at `archivePath` now: an existing regular file this process may
// write, or a missing one in a folder where it may create files.
bool CanWriteArchive(const std::string& archivePath);

// The UTC time of an archive's 14-digit local stamp "YYYYMMDDhhmmss"; false when `stamp` is not such a
// stamp of a valid date and time.
bool ParseArchiveStamp(const std::string& stamp, std::time_t& when);

// Deletes the regular files "<logPath>.*.GZ" whose third dot-separated name part is a stamp older than
// `zipDays` days at `now`. Archives stamped after `now` (a clock set back) are kept.
void PurgeOldArchives(const std::string& logPath, int zipDays, std::time_t now);

}  // namespace QivLog
