#!/usr/bin/env bash
# Holds the operating-system boundary: the libraries above the platform layer (src/), the runner (run/) and
# the module (module/) reach the system only through <platform/...>. Fails, naming each place, when one of
# their sources includes an operating-system header, calls the C library's time-zone, local-time or
# environment functions itself, or lists, resizes or otherwise reaches files through std::filesystem (the
# platform's file_system.h has those calls).
set -euo pipefail
cd "$(dirname "$0")/.."

system_headers='#[[:space:]]*include[[:space:]]*<(sys/|netinet/|arpa/|linux/|csignal>|(unistd|fcntl|signal|pthread|dlfcn|dirent|poll|spawn|termios|syslog|sched|netdb|pwd|grp|ifaddrs|semaphore|mqueue|ucontext|execinfo|time|utime)\.h>)'
standard_file_system='#[[:space:]]*include[[:space:]]*<filesystem>|std::filesystem\b'
c_time_and_environment='(^|[^A-Za-z0-9_.>])(::|std::)?(localtime|localtime_r|gmtime|gmtime_r|mktime|timegm|tzset|getenv|secure_getenv|setenv|unsetenv|putenv)[[:space:]]*\(|::timezone\b|\btzname\['

found=$(grep -rnE --include='*.cpp' --include='*.h' -e "$system_headers" \
  -e "$standard_file_system" -e "$c_time_and_environment" src run module || true)
if [[ -n "$found" ]]; then
  echo "check_os_boundary: these sources call the system directly; use a facility of platform/ instead:" >&2
  echo "$found" >&2
  exit 1
fi
echo "check_os_boundary: src/, run/ and module/ reach the system only through platform/"
