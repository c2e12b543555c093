#pragma once
// The runtime's name for the platform's file held under an exclusive lock (platform/locked_file.h).
#include <platform/locked_file.h>

namespace qivmisc {

using platform::LockedFile;

}  // namespace qivmisc
