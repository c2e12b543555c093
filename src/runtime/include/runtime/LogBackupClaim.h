#pragma once
// Hands a rotated log's ".BAK" over to the process that archives it. Under the log's cross-process mutex
// the ".BAK" is locked and moved to a private name "<log>.BAK.<pid>.<n>"; the archive is written after the
// mutex is released, so other processes' batches never wait for the compression. The lock stays on the
// private file until it is archived and removed; a private file whose lock nobody holds (its archive
// failed, or its process ended) is a leftover that the next archiving process claims and archives.
#include <string>
#include <vector>

#include "runtime/LockedFile.h"

namespace QivLog {

// Locks the regular file `backupPath` and moves it to a private name that no file has yet. Call it only
// while holding the log's mutex: names are chosen under it. Invalid when the backup cannot be locked
// (another process holds it) or moved.
qivmisc::LockedFile ClaimBackup(const std::string& backupPath);

// Locks every leftover private file of `backupPath` that no one else holds, oldest data (earliest
// modification) first.
std::vector<qivmisc::LockedFile> ClaimLeftoverBackups(const std::string& backupPath);

}  // namespace QivLog
