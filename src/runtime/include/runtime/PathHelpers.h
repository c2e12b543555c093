#pragma once
// Text rules for paths: roots, separators, names and extensions. Nothing here touches the file system
// except GetCurrentRoot and GetRootOfPath, which read the current folder.
//
// A slash is a backslash or a forward slash. A path is absolute when it begins with a slash on this
// system, or with a drive letter, ":" and a slash, or with two slashes (a share). Paths have no length
// limit here: results are whole strings, never cut, except the copies into a path buffer (CopyPath).
#include <cstddef>
#include <string>

bool IsSlash(char character);
bool IsDotDot(const std::string& name);
// Non-empty, ":" second and a slash third.
bool HasDriveRoot(const std::string& path);
// The first two characters are slashes.
bool IsUncPath(const std::string& path);
bool IsAbsolutePath(const std::string& path);
// False when the path holds a colon other than as its second character, "|", "<", ">", '"', "?" or "*".
bool IsValidPathName(const std::string& path);

// The root of a path: for two leading slashes the server and share with the slash after them (the whole
// text when it ends inside them), else everything up to and including the first slash (the whole text
// without a slash).
void GetPathRoot(const std::string& path, std::string& root);
std::string GetPathRootText(const std::string& path);

// Position of the last slash or ":", std::string::npos when there is none.
std::size_t FindLastSeparator(const std::string& path);
// Ends the text at that separator; its position + 1, or 0 when there is none.
std::size_t CutAtLastSeparator(std::string& path);
// Ends the text at its last slash; 1, or 0 when there is none.
int CutAtLastBackslash(std::string& path);

// `base` with `name` appended after a slash (none added when `base` ends in one); without a name, `base`
// without its trailing slashes unless it is shorter than 4 characters.
std::string AppendPath(const std::string& base, const std::string& name = std::string());
// Replaces everything from the last "." by `extension`, or appends it when there is no ".".
std::string ReplaceExtension(const std::string& path, const std::string& extension);
std::string AppendTmp(const std::string& text);
// Adds a slash unless the text ends in one, then "*.*".
std::string AppendWildcard(const std::string& folder);
// Replaces every slash, ":", "?", '"', "<", ">" and "|" by `replacement` ("*" stays).
std::string SanitizeFileName(const std::string& text, char replacement);

// The size of a path buffer: a path of at most kPathBufferSize - 1 characters and its terminating NUL.
constexpr std::size_t kPathBufferSize = 260;
// Copies `source` into `destination`, a buffer of kPathBufferSize bytes: at most its first 259 characters,
// always followed by a NUL (a null source copies as the empty text). Returns `destination`; null (nothing
// written) when `destination` is null.
char* CopyPath(char* destination, const char* source);
// The same bound for a text: `destination` becomes `source`, or its first 259 characters when it is longer.
// The copy's result: true when the whole source was copied, false when it was cut.
bool CopyPath(std::string& destination, const std::string& source);

// "//server/share" of a share path; empty for any other path.
std::string GetUncRoot(const std::string& path);
// The root of the current folder: "/" here, or the share root of a share path.
std::string GetCurrentRoot();
// The share root for two leading slashes, the drive root for a drive path, "/" for a path rooted here,
// else the root of the current folder.
std::string GetRootOfPath(const std::string& path);
// The position after the root: a drive letter, ":" and an optional slash; the server and share of a share
// path; or one leading slash.
std::size_t SkipPathRoot(const std::string& path);
std::string CopyWithoutRoot(const std::string& path);
