/*
 * Tests the file-backed registry behind the Win32-style calls. Each hive is a text file of [path]
 * section lines followed by "name"=value lines, kept in a folder chosen by the environment. The
 * tests open keys through a small closing wrapper, write values, and then check both the status
 * codes and the resulting file text. Cases cover typed round trips, case-insensitive names,
 * corrupt files, hand edits, symbolic links, concurrent writers in several processes, and refusal
 * of write access when a hive file is not writable. SetUp points VANTOREL_REGISTRY_DIR at a fresh
 * temporary folder.
 */
#include <platform/debug_output.h>
#include <platform/registry.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "test_env.h"

namespace {

using namespace platform;
using relio::test::ReadFile;
using relio::test::WriteFile;

// An open key that closes itself.
class Key {
 public:
  // The status is kept rather than checked, so each test can assert on the exact code;
  // disposition_ is only written on the create path.
  Key(HKEY root, const std::string& path, std::uint32_t access, bool create) {
    status_ = create ? RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                       nullptr, &key_, &disposition_)
                     : RegOpenKeyExA(root, path.c_str(), 0, access, &key_);
  }
  // Only a non-null handle is closed, so a key that never opened is not passed to RegCloseKey.
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  long status() const { return status_; }
  std::uint32_t disposition() const { return disposition_; }

  // The bytes are passed exactly as given, including any NUL the caller appends, with the string's
  // length as the size.
  long Set(const std::string& name, std::uint32_t type, const std::string& bytes) {
    return RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size()));
  }
  // The value's type and bytes; an empty type string on failure.
  long Get(const std::string& name, std::uint32_t& type, std::string& bytes) const {
    // Reads in two steps: first with no buffer, to learn the size, and then into a buffer of that
    // size. The final resize keeps only the size the second call reports.
    std::uint32_t size = 0;
    long status = RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    bytes.assign(size, '\0');
    status = RegQueryValueExA(key_, name.c_str(), nullptr, &type,
                              reinterpret_cast<std::uint8_t*>(bytes.data()), &size);
    bytes.resize(size);
    return status;
  }

 private:
  HKEY key_ = nullptr;
  long status_ = -1;
  std::uint32_t disposition_ = 0;
};

class RegistryStore : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = relio::test::MakeTempDir("registry");
    ::setenv("VANTOREL_REGISTRY_DIR", folder_.c_str(), 1);
  }
  std::string folder_;
};

// The directory variable overrides both hives. Without it, the machine hive lives under /etc, and
// the user hive lives under XDG_CONFIG_HOME, or under HOME/.config when that is unset.
TEST_F(RegistryStore, HivePathsFollowTheEnvironment) {
  EXPECT_EQ(RegistryHivePath(HKEY_LOCAL_MACHINE), folder_ + "/hklm.reg");
  EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), folder_ + "/hkcu.reg");
  ::unsetenv("VANTOREL_REGISTRY_DIR");
  EXPECT_EQ(RegistryHivePath(HKEY_LOCAL_MACHINE), "/etc/vantorel/hklm.reg");
  ::setenv("XDG_CONFIG_HOME", "/home/u/cfg", 1);
  EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), "/home/u/cfg/vantorel/hkcu.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), "/home/u/.config/vantorel/hkcu.reg");
  // A root handle other than these two has no hive file, so its path is empty.
  EXPECT_EQ(RegistryHivePath(reinterpret_cast<HKEY>(0x80000003u)), "");
}

TEST_F(RegistryStore, ValuesRoundTripWithTheirTypesThroughTheFile) {
  struct Case {
    std::string name;
    std::uint32_t type;
    std::string written;
    std::string read;
  };
  // Every byte value from 1 to 255, to check that the file encoding carries any non-NUL byte
  // inside a string.
  const std::string allBytes = [] {
    std::string bytes;
    for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
  }();
  // Worked cases: "no terminator" is written as 13 bytes and read back as 14, because a string
  // gains its NUL. The empty name is the key's own default value. Quotes, backslashes, "=" and
  // newlines in names and data survive the file format. An arbitrary type number is kept as given.
  const std::vector<Case> cases = {
      {"Text", REG_SZ, std::string("plain\0", 6), std::string("plain\0", 6)},
      {"NoNul", REG_SZ, "no terminator", std::string("no terminator\0", 14)},
      {"Empty", REG_SZ, std::string("\0", 1), std::string("\0", 1)},
      {"Escapes", REG_SZ, "quote\" back\\slash\r\n[x]=\"y\"" + std::string(1, '\0'),
       "quote\" back\\slash\r\n[x]=\"y\"" + std::string(1, '\0')},
      {"Bytes", REG_SZ, allBytes + '\0', allBytes + '\0'},
      {"Number", REG_DWORD, std::string("\x11\0\0\0", 4), std::string("\x11\0\0\0", 4)},
      {"Blob", REG_BINARY, std::string("\0\xff\x10", 3), std::string("\0\xff\x10", 3)},
      {"OddType", 0x123, "x", "x"},
      {"", REG_SZ, std::string("default\0", 8), std::string("default\0", 8)},
      {"Name \"with\" \\ odd = chars\n", REG_SZ, std::string("v\0", 2), std::string("v\0", 2)},
  };
  {
    // Creates the key and its missing parents in the user hive. The key is closed at the end of
    // the block, so the reads below go through a separate open with read access only.
    Key key(HKEY_CURRENT_USER, "SOFTWARE\\Qiv\\Vantorel\\Debug", KEY_ALL_ACCESS, true);
    ASSERT_EQ(key.status(), ERROR_SUCCESS);
    for (const Case& c : cases) EXPECT_EQ(key.Set(c.name, c.type, c.written), ERROR_SUCCESS) << c.name;
  }
  Key reopened(HKEY_CURRENT_USER, "SOFTWARE\\Qiv\\Vantorel\\Debug", KEY_READ, false);
  ASSERT_EQ(reopened.status(), ERROR_SUCCESS);
  for (const Case& c : cases) {
    std::uint32_t type = 0;
    std::string bytes;
    EXPECT_EQ(reopened.Get(c.name, type, bytes), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(bytes, c.read) << c.name;
  }
  const std::string file = ReadFile(folder_ + "/hkcu.reg");
  // In the file, a dword is written as dword: with eight hex digits, and a string is written
  // without its trailing NUL.
  EXPECT_NE(file.find("[SOFTWARE\\Qiv\\Vantorel\\Debug]\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Number\"=dword:00000011\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Text\"=\"plain\"\n"), std::string::npos) << file;
}

TEST_F(RegistryStore, NamesCompareWithoutCaseAndKeepTheFirstSpelling) {
  {
    // Doubled and trailing backslashes are ignored, so this creates the path that the file later
    // shows as [Software\Qiv\Vantorel].
    Key key(HKEY_CURRENT_USER, "Software\\Qiv\\\\Vantorel\\", KEY_ALL_ACCESS, true);
    ASSERT_EQ(key.status(), ERROR_SUCCESS);
    EXPECT_EQ(key.disposition(), REG_CREATED_NEW_KEY);
    ASSERT_EQ(key.Set("DebugLevel", REG_SZ, std::string("1\0", 2)), ERROR_SUCCESS);
    // The same value named in another case replaces the data, while the file keeps the first
    // spelling DebugLevel.
    ASSERT_EQ(key.Set("DEBUGLEVEL", REG_SZ, std::string("2\0", 2)), ERROR_SUCCESS);
  }
  // Create on a path that exists only in another case opens the existing key, as the disposition
  // shows.
  Key key(HKEY_CURRENT_USER, "SOFTWARE\\QIV\\vantorel", KEY_READ, true);
  EXPECT_EQ(key.disposition(), REG_OPENED_EXISTING_KEY);
  std::uint32_t type = 0;
  std::string bytes;
  ASSERT_EQ(key.Get("debuglevel", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("2\0", 2));
  const std::string file = ReadFile(folder_ + "/hkcu.reg");
  EXPECT_NE(file.find("[Software\\Qiv\\Vantorel]\n\"DebugLevel\"=\"2\"\n"), std::string::npos) << file;
}

TEST_F(RegistryStore, OpeningFindsParentsOfCreatedKeysButNotMissingKeys) {
  { Key created(HKEY_CURRENT_USER, "A\\B\\C", KEY_ALL_ACCESS, true); }
  struct Case {
    const char* path;
    long status;
  };
  // Only whole path components match, so A\Bx and A- fail although they start like existing keys.
  // The empty path opens the hive root.
  for (const Case& c : {Case{"A", ERROR_SUCCESS}, Case{"a\\b", ERROR_SUCCESS}, Case{"A\\B\\C", ERROR_SUCCESS},
                        Case{"A\\B\\C\\D", ERROR_FILE_NOT_FOUND}, Case{"A\\Bx", ERROR_FILE_NOT_FOUND},
                        Case{"A-", ERROR_FILE_NOT_FOUND}, Case{"", ERROR_SUCCESS}}) {
    EXPECT_EQ(Key(HKEY_CURRENT_USER, c.path, KEY_READ, false).status(), c.status) << c.path;
  }
  // The hives are separate, so a key made in the user hive is not found in the machine hive.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, "A", KEY_READ, false).status(), ERROR_FILE_NOT_FOUND);
  // A newline is refused in a key name, and each key appears as one line in the file.
  EXPECT_EQ(Key(HKEY_CURRENT_USER, "bad\nname", KEY_ALL_ACCESS, true).status(), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryStore, QueriesReportSizesAndRefuseShortBuffers) {
  Key key(HKEY_CURRENT_USER, "K", KEY_ALL_ACCESS, true);
  ASSERT_EQ(key.Set("V", REG_SZ, std::string("12345\0", 6)), ERROR_SUCCESS);
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &raw), ERROR_SUCCESS);
  std::uint32_t size = 0;
  // A null buffer asks only for the size: 6 bytes for "12345" plus its NUL.
  EXPECT_EQ(RegQueryValueExA(raw, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  std::uint8_t small[4] = {};
  size = sizeof small;
  // A 4-byte buffer is too short, so the call returns ERROR_MORE_DATA and sets size to the 6 bytes
  // needed.
  EXPECT_EQ(RegQueryValueExA(raw, "V", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(RegQueryValueExA(raw, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  const std::uint8_t one = '1';
  EXPECT_EQ(RegSetValueExA(raw, "V", 0, REG_SZ, &one, 1), ERROR_ACCESS_DENIED);  // opened for reading
  EXPECT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
  // Querying a value on the root constant itself, rather than on an opened key, is refused as an
  // invalid handle.
  EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStore, CorruptHiveIsReportedReadAsEmptyAndNeverOverwritten) {
  // Each text breaks the format in one way: a line that is neither a key nor a value, a value
  // before any key, an unterminated string, a dword with fewer than eight digits, a bad hex digit,
  // or bytes that are not text.
  const std::vector<std::string> corruptions = {
      "[SOFTWARE\\Qiv]\n\"Debug\"=\"3\"\nthis line is not a value\n",
      "\"ValueBeforeAnyKey\"=\"1\"\n",
      "[SOFTWARE\\Qiv]\n\"Unterminated\"=\"abc\n",
      "[SOFTWARE\\Qiv]\n\"Bad\"=dword:123\n",
      "[SOFTWARE\\Qiv]\n\"Bad\"=hex(4):0g\n",
      std::string("\0\0\0\xff", 4),
  };
  std::vector<std::string> reports;
  // Debug output is captured to count the corruption reports each case produces.
  SetDebugOutputCapture([&reports](const std::string& text) { reports.push_back(text); });
  for (const std::string& content : corruptions) {
    const std::string hive = RegistryHivePath(HKEY_CURRENT_USER);
    WriteFile(hive, content);
    reports.clear();
    // A read-only open treats a corrupt hive as empty, so the key is simply not found.
    EXPECT_EQ(Key(HKEY_CURRENT_USER, "SOFTWARE\\Qiv", KEY_READ, false).status(), ERROR_FILE_NOT_FOUND);
    // An open for writing is refused with ERROR_REGISTRY_CORRUPT rather than starting a new, empty
    // file over the damaged one.
    EXPECT_EQ(Key(HKEY_CURRENT_USER, "SOFTWARE\\Qiv", KEY_ALL_ACCESS, true).status(), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFile(hive), content);
    // Both opens together give exactly one report, which names the hive file and says "corrupt".
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(hive), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("corrupt"), std::string::npos) << reports[0];
    ::unlink(hive.c_str());
    folder_ = relio::test::MakeTempDir("registry");  // a fresh file name, reported anew
    ::setenv("VANTOREL_REGISTRY_DIR", folder_.c_str(), 1);
  }
  SetDebugOutputCapture(nullptr);
}

TEST_F(RegistryStore, HandWrittenFileWithCommentsAndCrLfIsRead) {
  // A line starting with ";" is a comment, blank lines are skipped, CRLF endings read as LF, and
  // hex: gives REG_BINARY bytes.
  WriteFile(folder_ + "/hklm.reg",
            "; settings\r\n\r\n[SOFTWARE\\Qiv\\Vantorel]\r\n\"Debug\"=\"2\"\r\n\"Flags\"=dword:0000000A\r\n"
            "\"Raw\"=hex:01,02\r\n");
  Key key(HKEY_LOCAL_MACHINE, "software\\qiv\\vantorel", KEY_READ, false);
  ASSERT_EQ(key.status(), ERROR_SUCCESS);
  std::uint32_t type = 0;
  std::string bytes;
  // The lookup ignores case, and the string reads back with a NUL appended.
  EXPECT_EQ(key.Get("debug", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("2\0", 2));
  EXPECT_EQ(key.Get("flags", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(bytes, std::string("\x0a\0\0\0", 4));
  EXPECT_EQ(key.Get("raw", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(bytes, "\x01\x02");
}

// The hive's root key holds values as any other key: the file that keeps them reads back whole.
TEST_F(RegistryStore, ValuesAtTheHiveRootKeepTheWholeHiveReadable) {
  std::vector<std::string> reports;
  SetDebugOutputCapture([&reports](const std::string& text) { reports.push_back(text); });
  {
    // The empty path without create opens the hive root itself, which holds values like any other
    // key.
    Key root(HKEY_CURRENT_USER, "", KEY_ALL_ACCESS, false);
    ASSERT_EQ(root.status(), ERROR_SUCCESS);
    ASSERT_EQ(root.Set("AtRoot", REG_SZ, std::string("v\0", 2)), ERROR_SUCCESS);
    Key debug(HKEY_CURRENT_USER, "SOFTWARE\\Qiv\\Vantorel\\Debug", KEY_ALL_ACCESS, true);
    ASSERT_EQ(debug.status(), ERROR_SUCCESS);
    ASSERT_EQ(debug.Set("DebugLevel", REG_SZ, std::string("3\0", 2)), ERROR_SUCCESS);
  }
  struct Case {
    const char* path;
    const char* name;
    std::string data;
  };
  // Both "" and "\" name the root, and the nested key's value is read back alongside it.
  for (const Case& c :
       {Case{"", "atroot", std::string("v\0", 2)}, Case{"\\", "AtRoot", std::string("v\0", 2)},
        Case{"SOFTWARE\\Qiv\\Vantorel\\Debug", "DebugLevel", std::string("3\0", 2)}}) {
    Key key(HKEY_CURRENT_USER, c.path, KEY_READ, false);
    std::uint32_t type = 0;
    std::string bytes;
    EXPECT_EQ(key.Get(c.name, type, bytes), ERROR_SUCCESS) << c.path;
    EXPECT_EQ(bytes, c.data) << c.path;
  }
  SetDebugOutputCapture(nullptr);
  EXPECT_TRUE(reports.empty()) << reports[0];
}

// Editors leave a byte-order mark and blanks in hand-edited files; they read as meant, and a rewrite gives
// the file in the form the registry writes.
TEST_F(RegistryStore, HandEditedByteOrderMarkAndBlanksAreReadAndNotWritten) {
  // Each edit adds one kind of noise: a byte-order mark, blanks after a section line, spaces or
  // tabs around "=", or all of these together with a comment and CRLF endings.
  const std::vector<std::string> edits = {
      "\xEF\xBB\xBF[K]\n\"V\"=\"x\"\n",
      "[K] \t\n\"V\"=\"x\"\n",
      "[K]\n\"V\" = \"x\"\n",
      "[K]\n\"V\"\t=\t\"x\"\t \n",
      "\xEF\xBB\xBF; edited\r\n[K]  \r\n \r\n\"V\"  =  \"x\"  \r\n",
  };
  for (const std::string& edit : edits) {
    // Each edit gets a fresh folder, so the earlier rewrite does not carry over.
    SetUp();
    WriteFile(folder_ + "/hkcu.reg", edit);
    {
      Key key(HKEY_CURRENT_USER, "K", KEY_ALL_ACCESS, false);
      ASSERT_EQ(key.status(), ERROR_SUCCESS) << edit;
      std::uint32_t type = 0;
      std::string bytes;
      EXPECT_EQ(key.Get("V", type, bytes), ERROR_SUCCESS) << edit;
      EXPECT_EQ(bytes, std::string("x\0", 2)) << edit;
      ASSERT_EQ(key.Set("W", REG_SZ, std::string("y\0", 2)), ERROR_SUCCESS) << edit;
    }
    // A write rewrites the whole file in the registry's own form. The mark, the comment, the CRs
    // and the blanks are gone, and a blank line ends the key's section.
    EXPECT_EQ(ReadFile(folder_ + "/hkcu.reg"), "[K]\n\"V\"=\"x\"\n\"W\"=\"y\"\n\n") << edit;
  }
}

// An administrator keeps the hive elsewhere and links to it: writes go to that file and the links stay.
TEST_F(RegistryStore, HiveThatIsASymbolicLinkIsWrittenThroughIt) {
  const std::string kept = folder_ + "/kept";
  ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
  WriteFile(kept + "/machine.reg", "[K]\n\"Old\"=\"1\"\n");
  // hklm.reg -> alias.reg -> kept/machine.reg, both relative to the link's folder.
  ASSERT_EQ(::symlink("kept/machine.reg", (folder_ + "/alias.reg").c_str()), 0);
  ASSERT_EQ(::symlink("alias.reg", (folder_ + "/hklm.reg").c_str()), 0);
  {
    Key key(HKEY_LOCAL_MACHINE, "K", KEY_ALL_ACCESS, false);
    ASSERT_EQ(key.status(), ERROR_SUCCESS);
    ASSERT_EQ(key.Set("New", REG_SZ, std::string("2\0", 2)), ERROR_SUCCESS);
  }
  for (const char* link : {"/hklm.reg", "/alias.reg"}) {
    struct stat status {};
    // lstat inspects the links themselves, so this shows the write replaced the final target and
    // left both links in place.
    ASSERT_EQ(::lstat((folder_ + link).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
  // The target receives the rewritten text, with New placed before Old in name order.
  EXPECT_EQ(ReadFile(kept + "/machine.reg"), "[K]\n\"New\"=\"2\"\n\"Old\"=\"1\"\n\n");
  Key reader(HKEY_LOCAL_MACHINE, "K", KEY_READ, false);
  std::uint32_t type = 0;
  std::string bytes;
  EXPECT_EQ(reader.Get("New", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("2\0", 2));
}

// A hand-edited file may name a key or a value twice in different cases: it reads as the writes in its
// order would have made it, so the first spelling stays and the last data counts, also after a rewrite.
TEST_F(RegistryStore, NameGivenTwiceInAFileKeepsTheFirstSpellingAndTheLastData) {
  // The same key and value appear twice in different cases, first as a string and then as a dword.
  WriteFile(folder_ + "/hkcu.reg",
            "[Software\\Qiv]\n\"DebugLevel\"=\"1\"\n[SOFTWARE\\QIV]\n\"DEBUGLEVEL\"=dword:00000002\n");
  {
    Key key(HKEY_CURRENT_USER, "software\\qiv", KEY_ALL_ACCESS, false);
    ASSERT_EQ(key.status(), ERROR_SUCCESS);
    std::uint32_t type = 0;
    std::string bytes;
    ASSERT_EQ(key.Get("debuglevel", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(bytes, std::string("\x02\0\0\0", 4));
    ASSERT_EQ(key.Set("Other", REG_SZ, std::string("x\0", 2)), ERROR_SUCCESS);  // rewrites the file
  }
  // The rewrite merges both sections into one, keeps the first spellings Software\Qiv and
  // DebugLevel, and keeps the last data, dword 2.
  EXPECT_EQ(ReadFile(folder_ + "/hkcu.reg"),
            "[Software\\Qiv]\n\"DebugLevel\"=dword:00000002\n\"Other\"=\"x\"\n\n");
}

// Four forked writers each add 40 values to one key while the parent keeps reading. Each Set
// rewrites the whole file, so a writer working from a stale read would drop another writer's
// values. All 160 values must survive.
TEST_F(RegistryStore, ConcurrentWritersInSeveralProcessesLoseNoValue) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 40;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Key key(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, true);
      // A child counts its failed calls and exits with 0 only when every call succeeded.
      int failures = key.status() == ERROR_SUCCESS ? 0 : 1;
      for (int i = 0; i < kValuesEach; ++i) {
        const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
        failures += key.Set(name, REG_SZ, name + '\0') == ERROR_SUCCESS ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // Meanwhile this process reads: every read must see a whole file, never one that fails to parse.
  int reports = 0;
  SetDebugOutputCapture([&reports](const std::string&) { ++reports; });
  int failedWriters = 0;
  while (!children.empty()) {
    int status = 0;
    // WNOHANG lets the parent keep reading between child exits; the loop ends once every child has
    // been reaped.
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended > 0) {
      failedWriters += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
      children.erase(std::remove(children.begin(), children.end(), ended), children.end());
    }
    Key key(HKEY_CURRENT_USER, "Shared", KEY_READ, false);
    std::uint32_t type = 0;
    std::string bytes;
    // The read's result is ignored; only a corruption report from reading counts.
    key.Get("w0-0", type, bytes);
  }
  SetDebugOutputCapture(nullptr);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(failedWriters, 0);
  Key key(HKEY_CURRENT_USER, "Shared", KEY_READ, false);
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kValuesEach; ++i) {
      const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
      std::uint32_t type = 0;
      std::string bytes;
      // Each of the 160 values is present, with its own name as its data.
      EXPECT_EQ(key.Get(name, type, bytes), ERROR_SUCCESS) << name;
      EXPECT_EQ(bytes, name + '\0');
    }
  }
}

// The test process creates the machine hive first. The unprivileged child may open it for reading,
// but every access mask that implies writing is refused, and so is creating a new key there. The
// user hive in the 0777 folder still accepts writes.
TEST_F(RegistryStore, MachineHiveNeedsAWritableFileForWriteAccess) {
  relio::test::OpenScratchToOtherUsers();
  ::chmod(folder_.c_str(), 0777);
  {
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qiv\\Vantorel", KEY_ALL_ACCESS, true);
    ASSERT_EQ(key.Set("Debug", REG_SZ, std::string("1\0", 2)), ERROR_SUCCESS);
  }
  const std::string before = ReadFile(folder_ + "/hklm.reg");
  const int code = relio::test::RunAsUnprivilegedChild([] {
    if (Key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qiv\\Vantorel", KEY_READ, false).status() != ERROR_SUCCESS)
      return 1;
    for (std::uint32_t access : {KEY_ALL_ACCESS, KEY_SET_VALUE, KEY_WRITE, KEY_CREATE_SUB_KEY}) {
      if (Key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qiv\\Vantorel", access, false).status() != ERROR_ACCESS_DENIED)
        return 2;
    }
    if (Key(HKEY_LOCAL_MACHINE, "Other", KEY_READ, true).status() != ERROR_ACCESS_DENIED) return 3;
    if (Key(HKEY_CURRENT_USER, "Other", KEY_ALL_ACCESS, true).status() != ERROR_SUCCESS) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // None of the refused opens changed the machine hive file.
  EXPECT_EQ(ReadFile(folder_ + "/hklm.reg"), before);
}

// The user's hive is refused for writing as the machine's is when this process may not rewrite it: here
// its owner made it read-only (run as another user when root, whom no mode stops).
TEST_F(RegistryStore, ReadOnlyUserHiveRefusesWriteAccessAndStaysReadable) {
  relio::test::OpenScratchToOtherUsers();
  ::chmod(folder_.c_str(), 0777);
  const std::string hive = folder_ + "/hkcu.reg";
  // The child creates the user hive as its own file and then makes it read-only, so root's
  // exemption from file modes does not mask the refusal.
  const int code = relio::test::RunAsUnprivilegedChild([&hive] {
    {
      Key key(HKEY_CURRENT_USER, "K", KEY_ALL_ACCESS, true);
      if (key.Set("V", REG_SZ, std::string("1\0", 2)) != ERROR_SUCCESS) return 1;
    }
    if (::chmod(hive.c_str(), 0444) != 0) return 2;
    for (std::uint32_t access : {KEY_ALL_ACCESS, KEY_SET_VALUE, KEY_WRITE, KEY_CREATE_SUB_KEY}) {
      Key key(HKEY_CURRENT_USER, "K", access, false);
      if (key.status() != ERROR_ACCESS_DENIED) return 3;
      // Set on a key whose open was refused fails as well.
      if (key.Set("V", REG_SZ, std::string("2\0", 2)) == ERROR_SUCCESS) return 4;
    }
    // Even read access is refused when create would have to make the missing key, because that
    // would write the file.
    if (Key(HKEY_CURRENT_USER, "Other", KEY_READ, true).status() != ERROR_ACCESS_DENIED) return 5;
    Key reader(HKEY_CURRENT_USER, "K", KEY_READ, false);
    std::uint32_t type = 0;
    std::string bytes;
    if (reader.Get("V", type, bytes) != ERROR_SUCCESS || bytes != std::string("1\0", 2)) return 6;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The file holds only the first write, in the registry's own form.
  EXPECT_EQ(ReadFile(hive), "[K]\n\"V\"=\"1\"\n\n");
}

}  // namespace
