/*
 * Tests the RegistryKey and CrashSettingsKey wrappers over the file-backed registry. Each test
 * points VANTOREL_REGISTRY_DIR at a fresh temporary folder, seeds hklm.reg or hkcu.reg as text,
 * and reads the files back to see where writes landed. The cases cover how string and integer
 * queries fall back to defaults and clamp numbers, which hive a key opens in, the fall back to the
 * user hive for an unprivileged process, and DWORD values that keep their type.
 */
#include "runtime/CrashSettingsKey.h"
#include "runtime/RegistryKey.h"

#include <platform/registry.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "child_process.h"
#include "file_text.h"
#include "test_env.h"

namespace {

using relio::test::ReadFile;
using relio::test::WriteFile;

// The key path shared by the debug-key tests; CrashSettingsKey is expected to open this same key.
constexpr const char* kRoot = "SOFTWARE\\Qiv\\Vantorel";

class RegistryKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each call gives a new folder, so tests that call SetUp again for each case start from absent
    // hive files.
    folder_ = relio::test::MakeTempDir("registry");
    ::setenv("VANTOREL_REGISTRY_DIR", folder_.c_str(), 1);
  }
  std::string Machine() const { return ReadFile(folder_ + "/hklm.reg"); }
  std::string User() const { return ReadFile(folder_ + "/hkcu.reg"); }

  std::string folder_;
};

TEST_F(RegistryKeyTest, QueriesFollowDefaultAndNumberRules) {
  WriteFile(
      folder_ + "/hklm.reg",
      "[SOFTWARE\\Qiv\\Vantorel\\Debug]\n"
      "\"Empty\"=\"\"\n\"Blanks\"=\"  12abc\"\n\"Letters\"=\"abc\"\n\"Negative\"=\"-5\"\n\"Plus\"=\"+7\"\n"
      "\"Big\"=\"99999999999\"\n\"Small\"=\"-99999999999\"\n\"Max\"=\"2147483647\"\n"
      "\"TwentyDigits\"=\"12345678901234567890\"\n\"Fifteen\"=\"123456789012345\"\n"
      "\"Dword\"=dword:00000037\n\"Embedded\"=\"4\\x002\"\n\"MixedCase\"=\"9\"\n");
  RegistryKey key(std::string(kRoot) + "\\Debug");
  ASSERT_TRUE(key.IsOpen());
  struct Case {
    const char* name;
    const char* text;  // QueryString with default "dflt"
    int number;        // QueryInt with default 42
  };
  // Worked cases: "  12abc" gives 12 because leading blanks are skipped and parsing stops at the
  // first non-digit. "abc" gives 0, not the default, because the value exists. "99999999999"
  // clamps to INT_MAX. An empty value counts as missing for both queries. "Embedded" reads only up
  // to its NUL, giving "4", and the lowercase "mixedcase" still finds "MixedCase".
  const Case cases[] = {
      {"Missing", "dflt", 42},
      {"Empty", "dflt", 42},
      {"Blanks", "  12abc", 12},
      {"Letters", "abc", 0},
      {"Negative", "-5", -5},
      {"Plus", "+7", 7},
      {"Big", "99999999999", INT_MAX},
      {"Small", "-99999999999", INT_MIN},
      {"Max", "2147483647", INT_MAX},
      {"TwentyDigits", "12345678901234567890", 42},  // does not fit the 16-byte number text
      {"Fifteen", "123456789012345", INT_MAX},
      {"Dword", "7", 7},  // read without a type check: the bytes 37 00 00 00
      {"Embedded", "4", 4},
      {"mixedcase", "9", 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key.QueryString(c.name, "dflt"), c.text) << c.name;
    EXPECT_EQ(key.QueryInt(c.name, 42), c.number) << c.name;
  }
  // Without a default argument, a missing or empty value reads as the empty string.
  EXPECT_EQ(key.QueryString("Missing"), "");
  EXPECT_EQ(key.QueryString("Empty"), "");
  // A value that does not fit the buffer (with its NUL) counts as missing.
  EXPECT_EQ(key.QueryString("Negative", "dflt", 3), "-5");
  // "-5" needs 3 bytes with its NUL, so a 2-byte buffer is too short and the default comes back.
  EXPECT_EQ(key.QueryString("Negative", "dflt", 2), "dflt");
  // With a zero-size buffer and a null default, the result is the empty string.
  EXPECT_EQ(key.QueryString("Negative", nullptr, 0), "");
}

TEST_F(RegistryKeyTest, DecimalValueTable) {
  struct Case {
    const char* text;
    int value;
  };
  for (const Case& c :
       {Case{"", 0}, Case{" \t\n-0", 0}, Case{"- 5", 0}, Case{"--5", 0}, Case{"12 34", 12},
        Case{"2147483648", INT_MAX}, Case{"-2147483648", INT_MIN}, Case{"-2147483649", INT_MIN},
        Case{"000000000000000000000000017", 17}, Case{"99999999999999999999999999", INT_MAX}}) {
    // " \t\n-0" skips the whitespace and gives 0. A blank or a second sign after the sign stops
    // parsing at 0, and "12 34" stops at the blank. Overflow clamps at either end. Leading zeros
    // do not count toward overflow, so 27 characters still give 17, since this static parse has no
    // 16-byte text limit.
    EXPECT_EQ(RegistryKey::DecimalValue(c.text), c.value) << '"' << c.text << '"';
  }
}

// A key opens in the machine hive when that hive holds it, and otherwise in the user hive. With
// create and no key found, it is created in the machine hive. Opening for reading fails for a key
// that exists nowhere. The machine's key opened with KEY_READ is open, but its writes are refused.
TEST_F(RegistryKeyTest, OpenChoosesTheHiveThatHoldsTheKeyAndWritesLandThere) {
  struct Case {
    const char* name;
    const char* machine;  // hive files before
    const char* user;
    bool create;
    std::uint32_t access;
    bool open;
    const char* writtenTo;  // "machine", "user" or "" (write refused)
  };
  const Case cases[] = {
      {"machine holds it", "[K]\n", "[K]\n", false, 0, true, "machine"},
      {"user holds it", "", "[K]\n", false, 0, true, "user"},
      {"nowhere, no create", "", "", false, 0, false, ""},
      {"nowhere, create", "", "", true, 0, true, "machine"},
      {"read access, no create", "", "", false, platform::KEY_READ | platform::KEY_WOW64_32KEY, false, ""},
      {"read access on the machine's key", "[K]\n", "", false, platform::KEY_READ, true, ""},
  };
  for (const Case& c : cases) {
    // Calling SetUp again gives each case fresh, empty hive files.
    SetUp();
    // An empty text in the table means no file is written for that hive.
    if (*c.machine) WriteFile(folder_ + "/hklm.reg", c.machine);
    if (*c.user) WriteFile(folder_ + "/hkcu.reg", c.user);
    const std::string machineBefore = Machine();
    const std::string userBefore = User();
    RegistryKey key("K", c.create, c.access);
    EXPECT_EQ(key.IsOpen(), c.open) << c.name;
    EXPECT_EQ(key.WriteString("V", "x"), *c.writtenTo != '\0') << c.name;
    EXPECT_EQ(key.WriteInt("N", -3), *c.writtenTo != '\0') << c.name;
    const std::string machineAfter = Machine();
    const std::string userAfter = User();
    const std::string& written = std::string(c.writtenTo) == "machine" ? machineAfter : userAfter;
    if (*c.writtenTo) {
      // N is listed before V although V was written first, so values are kept in name order within
      // their section.
      EXPECT_NE(written.find("[K]\n\"N\"=\"-3\"\n\"V\"=\"x\"\n"), std::string::npos)
          << c.name << ": " << written;
      // Only the hive that received the writes changes; the other keeps its earlier text.
      EXPECT_EQ(std::string(c.writtenTo) == "machine" ? userAfter : machineAfter,
                std::string(c.writtenTo) == "machine" ? userBefore : machineBefore)
          << c.name;
    } else {
      EXPECT_EQ(machineAfter, machineBefore) << c.name;
      EXPECT_EQ(userAfter, userBefore) << c.name;
    }
    if (!c.open) {
      // A key that failed to open answers queries with the default.
      EXPECT_EQ(key.QueryInt("N", 5), 5) << c.name;
    }
  }
}

// The child runs as an unprivileged user. The machine hive file is 0644, so the child can read it
// but not write it. The folder is 0777, so the child can create the user hive beside it.
TEST_F(RegistryKeyTest, UnprivilegedProcessFallsBackToTheUserHive) {
  relio::test::OpenScratchToOtherUsers();
  ::chmod(folder_.c_str(), 0777);
  WriteFile(folder_ + "/hklm.reg", "[SOFTWARE\\Qiv\\Vantorel\\Debug]\n\"DebugLevel\"=\"2\"\n");
  ::chmod((folder_ + "/hklm.reg").c_str(), 0644);
  const std::string machineBefore = Machine();
  const int code = relio::test::RunAsUnprivilegedChild([] {
    // Full access is refused on the machine's key: the user's hive takes its place, created there.
    RegistryKey debug(std::string(kRoot) + "\\Debug", true);
    // -1 is expected because the key comes from the newly created user hive, so the machine's
    // DebugLevel of 2 is not seen through it.
    if (!debug.IsOpen() || debug.QueryInt("DebugLevel", -1) != -1) return 1;
    if (!debug.WriteInt("DebugLevel", 3)) return 2;
    // Reading only still finds the machine's key.
    RegistryKey readOnly(std::string(kRoot) + "\\Debug", false, platform::KEY_READ);
    // A read-only open still resolves to the machine hive, where DebugLevel is 2.
    if (readOnly.QueryInt("DebugLevel", -1) != 2) return 3;
    // CrashSettingsKey follows the same fall back, so FullDump lands under the root key's section
    // in the user hive.
    CrashSettingsKey crash;
    if (!crash.IsOpen() || !crash.WriteFullDump(0)) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The machine hive file is left byte for byte as it was.
  EXPECT_EQ(Machine(), machineBefore);
  EXPECT_NE(User().find("[SOFTWARE\\Qiv\\Vantorel\\Debug]\n\"DebugLevel\"=\"3\"\n"), std::string::npos)
      << User();
  EXPECT_NE(User().find("[SOFTWARE\\Qiv\\Vantorel]\n\"FullDump\"=\"0\"\n"), std::string::npos) << User();
}

// WriteDword stores a typed dword, which appears as dword: in the file. QueryDword accepts only
// that type, so the string "17" is refused. Name lookup ignores case.
TEST_F(RegistryKeyTest, DwordValuesKeepTheirType) {
  RegistryKey key("K", true);
  ASSERT_TRUE(key.WriteDword("DebugOptions", 0x11));
  ASSERT_TRUE(key.WriteString("Text", "17"));
  std::uint32_t value = 0;
  EXPECT_TRUE(key.QueryDword("debugoptions", value));
  EXPECT_EQ(value, 0x11u);
  EXPECT_FALSE(key.QueryDword("Text", value));
  EXPECT_FALSE(key.QueryDword("Missing", value));
  EXPECT_NE(Machine().find("\"DebugOptions\"=dword:00000011"), std::string::npos) << Machine();
}

// CrashSettingsKey parses numbers from a longer text than RegistryKey does. Thirty blanks followed
// by 5 give 5 through it, while the plain key returns the default 9 for the same value.
TEST_F(RegistryKeyTest, CrashSettingsKeyUsesTheRootKeyAndLongNumberTexts) {
  CrashSettingsKey crash;
  ASSERT_TRUE(crash.IsOpen());
  EXPECT_TRUE(crash.WriteFullDump(1));
  EXPECT_EQ(crash.QueryString("FullDump", "0"), "1");
  // Writing an empty text stores an empty value, which QueryString treats as missing and answers
  // with the default.
  EXPECT_TRUE(crash.WriteFullDumpText(""));
  EXPECT_EQ(crash.QueryString("FullDump", "0"), "0");
  EXPECT_EQ(crash.QueryString("FullDump"), "");
  RegistryKey root(kRoot);
  ASSERT_TRUE(root.WriteString("Padded", std::string(30, ' ') + "5"));
  EXPECT_EQ(crash.QueryInt("Padded", 9), 5);
  EXPECT_EQ(root.QueryInt("Padded", 9), 9);  // longer than the 16-byte number text
  EXPECT_EQ(crash.QueryInt("Missing", 9), 9);
  EXPECT_NE(Machine().find("[SOFTWARE\\Qiv\\Vantorel]\n"), std::string::npos) << Machine();
}

}  // namespace
