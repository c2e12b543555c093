/*
 * Checks the cipher and coding helpers against reference forms built here straight from Crypto++
 * and zlib: passphrase folding into keys, letter and hex codings, GOST and triple-DES string
 * encryption, GOST file decryption with its CRC, passphrase file encryption and gunzip. Each
 * string test builds the expected text by folding the passphrase with ReferenceFold, zero-filling
 * to 8-byte blocks, encrypting them in ECB mode and coding the result, then compares it and
 * round-trips it. File tests work in a fresh temporary folder per test and list its entries at the
 * end, so a failing call that leaves an output or stray file shows.
 */
#include "runtime/CipherHelpers.h"

#include <cryptopp/default.h>
#include <cryptopp/des.h>
#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/gost.h>
#include <cryptopp/gzip.h>
#include <cryptopp/modes.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_text.h"
#include "runtime/CodingHelpers.h"
#include "runtime/LogArchive.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

using relio::test::ReadFile;
using relio::test::WriteFile;

// Sorted so that comparing against an expected list does not depend on the order the directory
// iterator yields.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pointer stays valid only while the string is alive and unchanged.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The reference forms, written out here so that the formats are pinned independently of the code under test.
std::string ReferenceFold(const std::string& passphrase, std::size_t size) {
  // A passphrase shorter than the key repeats cyclically; i % passphrase.size() requires a
  // non-empty passphrase whenever size is above zero, which every caller here keeps.
  std::string key(size, '\0');
  for (std::size_t i = 0; i < size; ++i) key[i] = passphrase[i % passphrase.size()];
  // A passphrase at least as long replaces the repeat: its first size bytes, with each later byte
  // j XORed into position j % size. For "abcdef" and 4: "abcd", then 'e' into 0 and 'f' into 1,
  // giving {a^e, b^f, c, d}.
  if (passphrase.size() >= size) {
    key = passphrase.substr(0, size);
    for (std::size_t j = size; j < passphrase.size(); ++j) key[j % size] ^= passphrase[j];
  }
  return key;
}

std::string ReferenceLetters(const std::string& bytes) {
  std::string letters;
  for (unsigned char b : bytes) {
    // Two letters from 'A' to 'P' per byte, low nibble first: 0x3A gives 'A'+10 = 'K', then 'A'+3
    // = 'D', the "KD" the test below expects.
    letters += static_cast<char>('A' + b % 16);
    letters += static_cast<char>('A' + b / 16);
  }
  return letters;
}

std::string ReferenceHex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    // Upper-case digits, high nibble first: 0x1F gives "1F".
    hex += digits[b / 16];
    hex += digits[b % 16];
  }
  return hex;
}

template <class Cipher>
std::string EcbEncrypt(const std::string& key, std::string plain) {
  // The key is used at its full length; plain must be a whole number of the cipher's blocks (8
  // bytes for both GOST and DES-EDE3), which is why callers zero-fill first.
  typename CryptoPP::ECB_Mode<Cipher>::Encryption cipher(Bytes(key), key.size());
  std::string out(plain.size(), '\0');
  cipher.ProcessData(reinterpret_cast<unsigned char*>(out.data()), Bytes(plain), plain.size());
  return out;
}

std::string ZeroFilled(std::string bytes) {
  // Rounds up to the next multiple of 8 with zero bytes: 7 gives 8, 8 stays 8, 0 stays 0.
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
  return bytes;
}

TEST(FoldPassphraseKey, RepeatsShortAndFoldsLongPassphrases) {
  struct Case {
    const char* passphrase;
    std::size_t size;
    std::string expected;  // empty: refused
  } cases[] = {
      {"ab", 4, "abab"},
      {"abcd", 4, "abcd"},
      {"abcdef", 4, std::string{'a' ^ 'e', 'b' ^ 'f', 'c', 'd'}},
      {"abcdefghi", 4, std::string{'a' ^ 'e' ^ 'i', 'b' ^ 'f', 'c' ^ 'g', 'd' ^ 'h'}},
      {"", 4, ""},
      {nullptr, 4, ""},
      {"ab", 0, ""},
  };
  // An empty expected key means the call must return false; null and empty passphrases and a zero
  // size are the refused cases. Every size fits the 4-byte buffer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passphrase ? c.passphrase : "(null)");
    // The 0xEE fill shows whether a refused call wrote anything.
    unsigned char key[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const bool made = FoldPassphraseKey(key, c.size, c.passphrase);
    EXPECT_EQ(made, !c.expected.empty());
    const std::string got(reinterpret_cast<const char*>(key), 4);
    EXPECT_EQ(got, made ? c.expected : std::string(4, '\xEE'));
  }
}

TEST(ByteCodings, LettersPutTheLowNibbleFirst) {
  const unsigned char byte = 0x3A;
  EXPECT_EQ(BytesToLetters(&byte, 1), "KD");
  // An odd trailing letter is dropped, so "KDA" decodes to one byte.
  EXPECT_EQ(LettersToBytes("KDA"), std::string("\x3A"));
  EXPECT_EQ(LettersToBytes(""), "");

  std::string all;
  // All 256 byte values, to check every nibble pair both ways.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string letters = BytesToLetters(Bytes(all), all.size());
  EXPECT_EQ(letters, ReferenceLetters(all));
  EXPECT_EQ(LettersToBytes(letters), all);

  unsigned char buffer[3] = {0, 0, 0x77};
  // Decoding into the buffer writes at most the given 2 bytes and returns how many; buffer[1] is 1
  // because the second byte of all is 0x01, and buffer[2] must keep its 0x77.
  EXPECT_EQ(LettersToBytes(letters, buffer, 2), 2u);
  EXPECT_EQ(buffer[1], 1);
  EXPECT_EQ(buffer[2], 0x77);
}

TEST(ByteCodings, HexIsUpperCaseAndDecodesIntoAtMostTheBuffer) {
  const std::string bytes("\x00\x1f\xab\xff", 4);
  EXPECT_EQ(HexEncodeBytes(Bytes(bytes), bytes.size()), "001FABFF");

  unsigned char buffer[4] = {0x55, 0x55, 0x55, 0x55};
  // Decoding accepts lower-case digits as well.
  EXPECT_EQ(HexDecodeToBuffer("001fabff", buffer, 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), bytes);
  unsigned char small[3] = {0x55, 0x55, 0x55};
  // Ten digits hold five bytes, but only two fit, so two are written and small[2] keeps its fill.
  EXPECT_EQ(HexDecodeToBuffer("0102030405", small, 2), 2u);
  EXPECT_EQ(small[1], 2);
  EXPECT_EQ(small[2], 0x55);
}

TEST(ByteCodings, RandomBytesDifferBetweenCalls) {
  unsigned char a[32] = {}, b[32] = {};
  GenerateRandomBytes(a, sizeof a);
  GenerateRandomBytes(b, sizeof b);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
  // A null buffer with zero length is expected to return normally.
  GenerateRandomBytes(nullptr, 0);
}

TEST(GostStrings, MatchTheReferenceCipherAndRoundTrip) {
  const std::string longPassphrase = "a passphrase longer than the thirty-two bytes of a key";
  struct Case {
    std::string text;
    const char* passphrase;
    std::size_t letters;
  } cases[] = {
      {"", "pw", 16},
      {"seven c", "pw", 16},
      {"eight ch", "pw", 32},
      {"fifteen charact", "pw", 32},
      {"sixteen characte", longPassphrase.c_str(), 48},
      {"\xC4\xD6\xDC high bytes", "p\xE4ss", 32},
  };
  // The expected form adds a terminating NUL before zero-filling, so every text gets at least one
  // block of 16 letters: empty or 7 characters give 8 bytes and 16 letters, 8 or 15 give 16 bytes
  // and 32, and 16 give 24 bytes and 48.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string key = ReferenceFold(c.passphrase, 32);
    const std::string expected =
        ReferenceLetters(EcbEncrypt<CryptoPP::GOST>(key, ZeroFilled(c.text + std::string(1, '\0'))));
    const std::string letters = EncryptStringGost(c.text, c.passphrase);
    EXPECT_EQ(letters.size(), c.letters);
    EXPECT_EQ(letters, expected);
    EXPECT_EQ(DecryptStringGost(letters, c.passphrase), c.text);
    // A different passphrase must not give the text back.
    EXPECT_NE(DecryptStringGost(letters, "other"), c.text);
  }
}

TEST(GostStrings, PartialGroupsAndMissingPassphrasesGiveNothing) {
  const std::string letters = EncryptStringGost("seven c", "pw");
  // Fewer than 16 letters, one block, gives nothing, while letters left over after whole blocks
  // are ignored.
  EXPECT_EQ(DecryptStringGost(letters.substr(0, 15), "pw"), "");
  EXPECT_EQ(DecryptStringGost(letters + "ABCDE", "pw"), "seven c");
  for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(EncryptStringGost("text", missing), "");
    EXPECT_EQ(DecryptStringGost(letters, missing), "");
  }
}

// Unlike GOST, no NUL is added: empty text gives no digits, "a" fills one block of 16 digits and
// exactly 8 characters stay one block. Keys are folded to 24 bytes.
TEST(Des3Strings, MatchTheReferenceCipherAndRoundTrip) {
  struct Case {
    std::string text;
    const char* passphrase;
    std::size_t digits;
  } cases[] = {
      {"", "pw", 0},
      {"a", "pw", 16},
      {"eight ch", "pw", 16},
      {"sixteen characte", "passphrase for three keys, folded", 32},
      {std::string("with\0NUL", 8), "pw", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string hex = EncryptStringDes3(c.text, c.passphrase);
    EXPECT_EQ(hex.size(), c.digits);
    const std::string key = ReferenceFold(c.passphrase, 24);
    EXPECT_EQ(hex,
              c.text.empty() ? "" : ReferenceHex(EcbEncrypt<CryptoPP::DES_EDE3>(key, ZeroFilled(c.text))));
    // Decryption returns the text only up to its first NUL, since the zero fill cannot be told
    // apart from zeros in the text: "with\0NUL" comes back as "with".
    EXPECT_EQ(DecryptStringDes3(hex, c.passphrase), c.text.substr(0, c.text.find('\0')));
  }
}

TEST(Des3Strings, APartialLastBlockStaysDecodedAndTheBufferBoundHolds) {
  // One encrypted block of 16 digits, then "4142", two bytes of plain hex that make no whole
  // block.
  const std::string hex = EncryptStringDes3("12345678", "pw") + "4142";
  unsigned char buffer[11];
  std::fill(std::begin(buffer), std::end(buffer), 0x55);
  // With room for 10 bytes, the block decrypts to "12345678" and the two trailing bytes come
  // through decoded as 'A' and 'B'; buffer[10] must keep its fill.
  EXPECT_EQ(DecryptHexDes3(buffer, 10, hex, "pw"), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "12345678AB");
  EXPECT_EQ(buffer[10], 0x55);

  std::fill(std::begin(buffer), std::end(buffer), 0x55);
  EXPECT_EQ(DecryptHexDes3(buffer, 4, hex, "pw"), 4u);  // no whole block: decoded only
  EXPECT_EQ(buffer[4], 0x55);

  for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(EncryptStringDes3("text", missing), "");
    EXPECT_EQ(DecryptStringDes3(hex, missing), "");
    EXPECT_EQ(DecryptHexDes3(buffer, sizeof buffer, hex, missing), 0u);
  }
}

// Each test gets its own temporary folder; Path joins a name inside it.
class CipherFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = relio::test::MakeTempDir("cipher"); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// A GOST file as its writer makes it: ECB blocks of the plain bytes, then their CRC-32, low byte first.
std::string GostFile(const std::string& plain, const char* passphrase) {
  // zlib's CRC-32 from a start of 0 over the plain bytes; no zero fill is added, so plain must
  // already be a multiple of 8 bytes, as the 24-byte text below is.
  const auto crc = static_cast<std::uint32_t>(::crc32(0, Bytes(plain), static_cast<uInt>(plain.size())));
  std::string file = EcbEncrypt<CryptoPP::GOST>(ReferenceFold(passphrase, 32), plain);
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(crc >> shift & 0xFF);
  return file;
}

// good is 24 cipher bytes followed by 4 CRC bytes. The piece cases leave 0, 2 or 5 bytes after the
// blocks where exactly 4 are needed; altering byte 24 changes the first CRC byte.
TEST_F(CipherFileTest, GostFilesDecryptOnlyWithAnIntactCrc) {
  const std::string plain = "twenty-four plain bytes.";
  const std::string good = GostFile(plain, "pw");
  struct Case {
    const char* name;
    std::string file;
    const char* passphrase;
    bool ok;
  } cases[] = {
      {"intact", good, "pw", true},
      {"no blocks, the CRC of nothing", GostFile("", "pw"), "pw", true},
      {"altered CRC", good.substr(0, 24) + "\x01" + good.substr(25), "pw", false},
      {"altered block", "\x01" + good.substr(1), "pw", false},
      {"wrong passphrase", good, "other", false},
      {"no CRC piece", good.substr(0, 24), "pw", false},
      {"a two-byte piece", good.substr(0, 26), "pw", false},
      {"a five-byte piece", good + "x", "pw", false},
      {"empty passphrase", good, "", false},
      {"no passphrase", good, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.file);
    EXPECT_EQ(DecryptFileGost(Path("in"), Path("out"), c.passphrase), c.ok);
    EXPECT_EQ(fs::exists(Path("out")), c.ok);
    if (c.ok) {
      // A 4-byte file is the empty-plain case, only the CRC of nothing, and must give an empty
      // output.
      EXPECT_EQ(ReadFile(Path("out")), c.file.size() == 4 ? "" : plain);
    }
    EXPECT_EQ(FolderEntries(dir),
              (c.ok ? std::vector<std::string>{"in", "out"} : std::vector<std::string>{"in"}));
    // Removes the output so the next case starts without one.
    fs::remove(Path("out"));
  }
  // Path("in") still holds the last case's file; only the missing input or the missing output
  // folder makes these fail.
  EXPECT_FALSE(DecryptFileGost(Path("missing"), Path("out"), "pw"));
  EXPECT_FALSE(DecryptFileGost(Path("in"), Path("no/such/folder/out"), "pw"));
}

// Pins the format to Crypto++'s DefaultEncryptorWithMAC in both directions, for empty, short and
// 100000-byte plaintexts; the filters passed with new are owned and deleted by the Crypto++
// pipeline.
TEST_F(CipherFileTest, PassphraseFilesRoundTripWithTheReferenceForm) {
  for (const std::string& plain : {std::string(), std::string("hello"), std::string(100000, '\x5A')}) {
    SCOPED_TRACE(plain.size());
    WriteFile(Path("plain"), plain);
    ASSERT_TRUE(EncryptFileWithPassphrase(Path("plain"), Path("enc"), "secret"));
    // The reference decryptor reads what was written, and what it writes decrypts here.
    std::string decrypted;
    CryptoPP::FileSource(
        Path("enc").c_str(), true,
        new CryptoPP::DefaultDecryptorWithMAC("secret", new CryptoPP::StringSink(decrypted)));
    EXPECT_EQ(decrypted, plain);
    CryptoPP::StringSource(
        plain, true,
        new CryptoPP::DefaultEncryptorWithMAC("secret", new CryptoPP::FileSink(Path("ref").c_str())));
    ASSERT_TRUE(DecryptFileWithPassphrase(Path("ref"), Path("out"), "secret"));
    EXPECT_EQ(ReadFile(Path("out")), plain);
  }
}

TEST_F(CipherFileTest, DamagedOrWronglyKeyedFilesLeaveNoOutput) {
  WriteFile(Path("plain"), std::string(5000, 'p'));
  ASSERT_TRUE(EncryptFileWithPassphrase(Path("plain"), Path("enc"), "secret"));
  const std::string encrypted = ReadFile(Path("enc"));
  // A failed decryption must leave an existing output as it was, not truncate or replace it.
  WriteFile(Path("out"), "earlier output");

  struct Case {
    const char* name;
    std::string file;
    const char* passphrase;
  } cases[] = {
      {"wrong passphrase", encrypted, "Secret"},
      {"flipped byte",
       encrypted.substr(0, 2000) + static_cast<char>(encrypted[2000] ^ 1) + encrypted.substr(2001), "secret"},
      {"truncated", encrypted.substr(0, encrypted.size() - 1), "secret"},
      {"empty passphrase", encrypted, ""},
      {"no passphrase", encrypted, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("damaged"), c.file);
    EXPECT_FALSE(DecryptFileWithPassphrase(Path("damaged"), Path("out"), c.passphrase));
    EXPECT_EQ(ReadFile(Path("out")), "earlier output");
  }
  EXPECT_FALSE(EncryptFileWithPassphrase(Path("plain"), Path("enc2"), ""));
  EXPECT_FALSE(EncryptFileWithPassphrase(Path("plain"), Path("enc2"), nullptr));
  EXPECT_FALSE(EncryptFileWithPassphrase(Path("missing"), Path("enc2"), "secret"));
  // The refused encryptions must not have created enc2.
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"damaged", "enc", "out", "plain"}));
}

TEST_F(CipherFileTest, GunzipInvertsGzipAndRefusesBadData) {
  std::string plain;
  for (int i = 0; i < 20000; ++i) plain += "line " + std::to_string(i) + "\n";
  WriteFile(Path("plain"), plain);
  ASSERT_TRUE(QivLog::GzipFileToFile(Path("plain"), Path("plain.gz")));
  ASSERT_TRUE(GunzipFileToFile(Path("plain.gz"), Path("out")));
  EXPECT_EQ(ReadFile(Path("out")), plain);

  // Byte gz.size() - 8 below is the first byte of the gzip trailer's CRC-32, which sits before the
  // 4-byte length.
  const std::string gz = ReadFile(Path("plain.gz"));
  // Two members one after the other are read whole.
  WriteFile(Path("two.gz"), gz + gz);
  ASSERT_TRUE(GunzipFileToFile(Path("two.gz"), Path("out")));
  EXPECT_EQ(ReadFile(Path("out")), plain + plain);
  fs::remove(Path("two.gz"));

  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"not gzip", "plain text, not compressed"},
      {"junk after a member", gz + "junk after the member"},
      {"cut second member", gz + gz.substr(0, gz.size() / 2)},
      {"a byte after a member", gz + "x"},
      {"truncated", gz.substr(0, gz.size() / 2)},
      {"altered CRC",
       gz.substr(0, gz.size() - 8) + static_cast<char>(gz[gz.size() - 8] ^ 1) + gz.substr(gz.size() - 7)},
      {"empty", ""},
  };
  // Anything after a member that is not a whole member, including a single byte, must fail, and no
  // output may be left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("bad.gz"), c.file);
    EXPECT_FALSE(GunzipFileToFile(Path("bad.gz"), Path("bad")));
    EXPECT_FALSE(fs::exists(Path("bad")));
  }
  EXPECT_FALSE(GunzipFileToFile(Path("missing.gz"), Path("bad")));
  // two.gz was removed above, so only these four remain.
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"bad.gz", "out", "plain", "plain.gz"}));
}

}  // namespace
