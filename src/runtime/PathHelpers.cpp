/*
 * String helpers for paths, where both '\\' and '/' count as slashes. A root is a drive such as
 * "C:\\", a UNC server and share such as "//srv/share/", or a leading slash. GetPathRoot,
 * SkipPathRoot and GetRootOfPath each recognise these in their own way. The other helpers cut,
 * join and rename paths as text, except GetCurrentRoot, which reads the current folder.
 */
#include "runtime/PathHelpers.h"

#include <algorithm>
#include <cstring>

#include "runtime/FileHelpers.h"

namespace {

// Position after the next slash at or after `from`, npos when there is none.
std::size_t AfterNextSlash(const std::string& path, std::size_t from) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (IsSlash(path[i])) return i + 1;
  }
  return std::string::npos;
}

// Position after the server, the share and the slash after them in a path that starts with two slashes;
// the end of the text when it ends inside them.
std::size_t AfterUncShare(const std::string& path) {
  // The search starts at 2 to pass the two leading slashes: for "//srv/share/x" it gives 6, the
  // next search gives 12, and the root is "//srv/share/".
  const std::size_t afterServer = AfterNextSlash(path, 2);
  if (afterServer == std::string::npos) return path.size();
  const std::size_t afterShare = AfterNextSlash(path, afterServer);
  return afterShare == std::string::npos ? path.size() : afterShare;
}

}  // namespace

bool IsSlash(char character) {
  return character == '\\' || character == '/';
}

bool IsDotDot(const std::string& name) {
  return name == "..";
}

bool HasDriveRoot(const std::string& path) {
  return path.size() >= 3 && path[1] == ':' && IsSlash(path[2]);
}

bool IsUncPath(const std::string& path) {
  return path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]);
}

bool IsAbsolutePath(const std::string& path) {
  return HasDriveRoot(path) || IsUncPath(path) || (!path.empty() && path[0] == '/');
}

bool IsValidPathName(const std::string& path) {
  const std::size_t colon = path.rfind(':');
  // A colon is allowed only as the drive colon at index 1, so "C:dir" passes but "a:b" and "C:a:b"
  // fail.
  if (colon != std::string::npos && colon != 1) return false;
  return path.find_first_of("|<>\"?*") == std::string::npos;
}

void GetPathRoot(const std::string& path, std::string& root) {
  if (IsUncPath(path)) {
    root = path.substr(0, AfterUncShare(path));
    return;
  }
  // Outside UNC, the root runs up to and including the first slash: "C:\\dir\\f" gives "C:\\",
  // "/usr/x" gives "/" and "dir/f" gives "dir/"; with no slash the whole path is returned.
  const std::size_t afterFirst = AfterNextSlash(path, 0);
  root = afterFirst == std::string::npos ? path : path.substr(0, afterFirst);
}

std::string GetPathRootText(const std::string& path) {
  std::string root;
  GetPathRoot(path, root);
  return root;
}

std::size_t FindLastSeparator(const std::string& path) {
  // The colon counts too, so a drive-relative "C:file" is cut after "C".
  return path.find_last_of("\\/:");
}

std::size_t CutAtLastSeparator(std::string& path) {
  const std::size_t separator = FindLastSeparator(path);
  if (separator == std::string::npos) return 0;
  path.resize(separator);
  // Returns where the last name began, for example 2 when "a/b.txt" becomes "a". It returns 0 when
  // nothing was cut, and 1 when the separator is the first character.
  return separator + 1;
}

int CutAtLastBackslash(std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return 0;
  path.resize(slash);
  // A flag, not a position: 1 when something was cut, 0 otherwise.
  return 1;
}

std::string AppendPath(const std::string& base, const std::string& name) {
  std::string path = base;
  if (!name.empty()) {
    // A slash is added only when base lacks one; an empty base gives "/" before the name, so ("",
    // "x") gives "/x".
    if (path.empty() || !IsSlash(path.back())) path += '/';
    return path + name;
  }
  while (path.size() >= 4 && IsSlash(path.back())) path.pop_back();
  return path;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  // From the last dot on, the text is replaced: "f.txt" with ".bak" gives "f.bak"; a path with no
  // dot just gets the extension added.
  const std::size_t dot = path.rfind('.');
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string AppendTmp(const std::string& text) {
  return text + ".tmp";
}

std::string AppendWildcard(const std::string& folder) {
  std::string pattern = folder;
  if (pattern.empty() || !IsSlash(pattern.back())) pattern += '/';
  return pattern + "*.*";
}

std::string SanitizeFileName(const std::string& text, char replacement) {
  std::string name = text;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return std::string("\\/:?\"<>|").find(c) != std::string::npos; },
      replacement);
  return name;
}

char* CopyPath(char* destination, const char* source) {
  if (destination == nullptr) return nullptr;
  // At most kPathBufferSize - 1 characters are copied, so destination must hold kPathBufferSize
  // bytes. A null source gives an empty string, and memmove allows the two buffers to overlap.
  const std::size_t length = source == nullptr ? 0 : ::strnlen(source, kPathBufferSize - 1);
  std::memmove(destination, source == nullptr ? "" : source, length);
  destination[length] = '\0';
  return destination;
}

bool CopyPath(std::string& destination, const std::string& source) {
  // Returns false when source had to be shortened to fit the same limit.
  destination.assign(source, 0, kPathBufferSize - 1);
  return destination.size() == source.size();
}

std::string GetUncRoot(const std::string& path) {
  if (!IsUncPath(path)) return std::string();
  std::string root = GetPathRootText(path);
  // Drops the slash after the share, so "//srv/share/x" gives "//srv/share". A bare "//" is
  // returned as it is.
  if (IsUncPath(root) && IsSlash(root.back()) && root.size() > 2) root.pop_back();
  return root;
}

std::string GetCurrentRoot() {
  const std::string current = GetCurrentFolder();
  // Any current folder that is not UNC gives "/".
  if (IsUncPath(current)) return GetUncRoot(current) + "/";
  return "/";
}

std::string GetRootOfPath(const std::string& path) {
  if (IsUncPath(path)) return GetUncRoot(path);
  // The drive is returned with a backslash even when the path has none after it: "C:f" gives
  // "C:\\".
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  if (!path.empty() && path[0] == '/') return "/";
  return GetCurrentRoot();
}

std::size_t SkipPathRoot(const std::string& path) {
  // "C:\\x" skips three characters and "C:x" skips two.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsSlash(path[2]) ? 3 : 2;
  if (IsUncPath(path)) return AfterUncShare(path);
  return !path.empty() && IsSlash(path[0]) ? 1 : 0;
}

std::string CopyWithoutRoot(const std::string& path) {
  return path.substr(SkipPathRoot(path));
}
