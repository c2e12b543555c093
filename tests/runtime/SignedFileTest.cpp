/*
 * Tests the code that signs a file by appending a trailer and later checks that trailer. The
 * signature is RSA PKCS #1 v1.5 with SHA-1, taken over the file's bytes followed by the raw
 * comment. The trailer is an 11-byte tag, then a size and the signature in Base64, then a size and
 * the Base64 of the gzipped comment, then the trailer's total length. Every size is a
 * little-endian 32-bit value. Helpers built on Crypto++ make the keys and read or build trailers
 * without using the code under test. The tests check the layout, compare signatures with the
 * openssl command, damage each field, and try key sources, progress reports, size limits, a failed
 * append, threads and the hex-key pair.
 */
#include "runtime/SignedFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "runtime/CipherHelpers.h"
#include "runtime/CryptoLibrary.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/SignedFileTrailer.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using Scheme = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>;

using relio::test::ReadFile;
using relio::test::WriteFile;

// Crypto++'s HexEncoder writes two uppercase digits per byte, which is the form the key files hold
// and the form the hex-key signature check expects.
std::string Hex(const std::string& bytes) {
  std::string text;
  CryptoPP::StringSource(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(text)));
  return text;
}

// Turns the hex key files back into DER bytes, which is the form openssl reads.
std::string Unhex(const std::string& text) {
  std::string bytes;
  CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

// Reads four bytes as a little-endian value, with the byte at `at + 3` the most significant; the
// bytes 17 00 00 00 read as 23. The caller must keep `at + 4` within `bytes`.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Writes the lowest byte first, so U32(23) is the bytes 17 00 00 00, and U32At reads it back.
std::string U32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift & 0xFF));
  return bytes;
}

// A key pair made with Crypto++, as DER bytes and as the hex text the signing code reads.
struct KeyPair {
  std::string privateDer, publicDer;
  std::string privateHex() const { return Hex(privateDer); }
  std::string publicHex() const { return Hex(publicDer); }
};

// Each call makes a new random pair, so two calls never give the same key; a 2048-bit key takes
// noticeably longer to make.
KeyPair MakeKeyPair(unsigned bits) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey key;
  key.GenerateRandomWithKeySize(rng, bits);
  CryptoPP::RSA::PublicKey publicKey(key);
  KeyPair pair;
  CryptoPP::StringSink privateSink(pair.privateDer);
  key.Save(privateSink);  // PKCS #8 PrivateKeyInfo
  CryptoPP::StringSink publicSink(pair.publicDer);
  publicKey.Save(publicSink);  // X.509 SubjectPublicKeyInfo
  return pair;
}

// Made once on first use by a function-local static and shared by every test, including the key
// files written in SetUp.
const KeyPair& Key1024() {
  static const KeyPair pair = MakeKeyPair(1024);
  return pair;
}

// A second, independent pair, used wherever a valid key that does not match is needed.
const KeyPair& OtherKey1024() {
  static const KeyPair pair = MakeKeyPair(1024);
  return pair;
}

// Base64 with 72-character lines, and the gzip of a comment in it, made with Crypto++ directly.
std::string Base64Lines(const std::string& bytes) {
  // The encoder puts a line feed after every 72 characters and one at the end. A 128-byte
  // signature is 172 characters in lines of 72, 72 and 28, which makes 175 bytes.
  std::string text;
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, 72));
  return text;
}

std::string Gzip(const std::string& bytes) {
  std::string out;
  // Level-6 deflate inside a gzip wrapper: a header that holds a modification time in bytes 4 to
  // 7, and a tail that ends with the CRC and the length, 4 bytes each.
  CryptoPP::StringSource(bytes, true, new CryptoPP::Gzip(new CryptoPP::StringSink(out), 6));
  return out;
}

std::string Unbase64(const std::string& text) {
  std::string out;
  // The decoder passes over the line feeds, so it reads Base64Lines output directly.
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

// The fields of a trailer at the end of `file`, found by the written sizes.
struct Trailer {
  // Only a well-formed trailer is parsed: every field is located from the length in the file's
  // last four bytes, and no bounds are checked.
  std::size_t start = 0;  // offset of the tag
  std::uint32_t signatureSize = 0, commentSize = 0, length = 0;
  std::string signatureText, commentText;
};

Trailer ParseTrailer(const std::string& file) {
  Trailer t;
  t.length = U32At(file, file.size() - 4);
  t.start = file.size() - t.length;
  // The offsets follow the layout: 11 bytes of tag, a 4-byte size at 11, the signature from 15,
  // and the comment's size straight after it. The fixed fields add up to 23 bytes.
  t.signatureSize = U32At(file, t.start + 11);
  t.signatureText = file.substr(t.start + 15, t.signatureSize);
  t.commentSize = U32At(file, t.start + 15 + t.signatureSize);
  t.commentText = file.substr(t.start + 19 + t.signatureSize, t.commentSize);
  return t;
}

std::string MakeTrailer(const std::string& signatureText, const std::string& commentText) {
  // The literal's ten characters plus its terminating NUL make the 11 tag bytes. The final length
  // counts both texts plus the 23 fixed bytes.
  return std::string("QIVSIGN001", 11) + U32(static_cast<std::uint32_t>(signatureText.size())) +
         signatureText + U32(static_cast<std::uint32_t>(commentText.size())) + commentText +
         U32(static_cast<std::uint32_t>(signatureText.size() + commentText.size() + 23));
}

class RecordingProgress : public ISignProgress {
 public:
  // Keeps every reported percent in order, so a test can compare the whole sequence.
  void OnProgress(std::uint8_t percent) override { values.push_back(percent); }
  std::vector<int> values;
};

class SignedFileTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory holding the shared key pair as hex text files. Sign
  // and Verify read those files, so their length argument is 0.
  void SetUp() override {
    dir = relio::test::MakeTempDir("signed");
    privateKeyFile = dir + "/private.hex";
    publicKeyFile = dir + "/public.hex";
    WriteFile(privateKeyFile, Key1024().privateHex());
    WriteFile(publicKeyFile, Key1024().publicHex());
  }

  std::string MakeFile(const std::string& name, const std::string& content) {
    const std::string path = dir + "/" + name;
    WriteFile(path, content);
    return path;
  }

  bool Sign(const std::string& path, const std::string& comment, ISignProgress* progress = nullptr) {
    return SignFileAppendTrailer(path, comment, KEY_SOURCE_FILE, privateKeyFile.c_str(), 0, progress);
  }

  bool Verify(const std::string& path, std::string& comment, ISignProgress* progress = nullptr) {
    return VerifySignedFile(path, comment, KEY_SOURCE_FILE, publicKeyFile.c_str(), 0, progress);
  }

  std::string dir, privateKeyFile, publicKeyFile;
};

TEST_F(SignedFileTest, SignedFilesVerifyAndGiveTheirCommentBackFromEveryKeySource) {
  // The comments cover empty text, plain text and high or control bytes. The content holds a NUL,
  // so signing has to treat the file as binary data.
  const std::string comments[] = {"", "text", std::string("\xff\xfe\x80 high bytes\x01", 16)};
  const std::string privateHex = Key1024().privateHex();
  const std::string publicHex = Key1024().publicHex();
  int n = 0;
  for (const std::string& comment : comments) {
    for (int source : {KEY_SOURCE_FILE, KEY_SOURCE_TEXT}) {
      SCOPED_TRACE("comment " + std::to_string(comment.size()) + " source " + std::to_string(source));
      // `n` is added to each content, so every signed file differs from the others.
      const std::string content = std::string("file content\n\0with a NUL ", 26) + std::to_string(n);
      const std::string path = MakeFile("f" + std::to_string(n++), content);
      const bool fromFile = source == KEY_SOURCE_FILE;
      // A file source is given a path and length 0; a text source is given the hex text and its
      // length.
      ASSERT_TRUE(SignFileAppendTrailer(path, comment, source,
                                        fromFile ? privateKeyFile.c_str() : privateHex.c_str(),
                                        fromFile ? 0 : privateHex.size(), nullptr));

      const std::string signedFile = ReadFile(path);
      const Trailer t = ParseTrailer(signedFile);
      EXPECT_EQ(signedFile.substr(0, content.size()), content);
      EXPECT_EQ(t.start, content.size());
      EXPECT_EQ(signedFile.substr(t.start, 11), std::string("QIVSIGN001", 11));
      EXPECT_EQ(t.length, t.signatureSize + t.commentSize + 23);
      EXPECT_EQ(signedFile.size(), content.size() + t.length);
      // 2048-bit keys give 349 instead.
      EXPECT_EQ(t.signatureSize, 175u);  // 128 bytes in Base64, 72-character lines, each ending "\n"
      EXPECT_EQ(t.signatureText.back(), '\n');
      if (comment.empty()) {
        // The gzip of an empty comment still has its header and tail, so the comment text is never
        // empty.
        EXPECT_EQ(t.commentSize, 29u);
      }

      // Preset so the test can tell the comment was written back, including an empty one.
      std::string back = "not touched";
      ASSERT_TRUE(VerifySignedFile(path, back, source, fromFile ? publicKeyFile.c_str() : publicHex.c_str(),
                                   fromFile ? 0 : publicHex.size(), nullptr));
      EXPECT_EQ(back, comment);
    }
  }
}

// This test program carries a key pair as "KEY" resources (KeyResources.cpp): signing reads the private
// key from the module holding the signing code, verifying the public key from the executable, both this
// program. A file signed so verifies with the same public key from a file, and a missing key fails.
TEST_F(SignedFileTest, KeysFromTheModulesResourcesSignAndVerify) {
  const std::string path = MakeFile("f", "signed with a key resource");
  ASSERT_TRUE(SignFileAppendTrailer(path, "comment", KEY_SOURCE_RESOURCE, "SIGNKEY", 0, nullptr));
  std::string back;
  EXPECT_TRUE(VerifySignedFile(path, back, KEY_SOURCE_RESOURCE, "VERIFYKEY", 0, nullptr));
  EXPECT_EQ(back, "comment");
  EXPECT_EQ(SignFileToString(path, "comment", KEY_SOURCE_RESOURCE, "SIGNKEY", 0, nullptr).empty(), false);
  // The wrong key of the two, and a name no resource has.
  EXPECT_FALSE(VerifySignedFile(path, back, KEY_SOURCE_RESOURCE, "SIGNKEY", 0, nullptr));
  EXPECT_FALSE(VerifySignedFile(path, back, KEY_SOURCE_RESOURCE, "NOKEY", 0, nullptr));
  EXPECT_FALSE(SignFileAppendTrailer(path, "comment", KEY_SOURCE_RESOURCE, "NOKEY", 0, nullptr));
  // The key pair in the resources is not Key1024, so Key1024's public key refuses a file signed
  // with the resource key.
  EXPECT_FALSE(VerifySignedFile(path, back, KEY_SOURCE_TEXT, Key1024().publicHex().c_str(),
                                Key1024().publicHex().size(), nullptr));

  // The raw bytes of a resource: here the public key's text, which verifies as a key given as text.
  const platform::ModuleResource* resource =
      platform::FindModuleResource(GetExeFilePath(), "VERIFYKEY", "KEY");
  ASSERT_NE(resource, nullptr);
  std::uint32_t size = 0;
  const auto* bytes = static_cast<const char*>(LoadResourceBytes(&size, GetExeFilePath(), resource));
  ASSERT_NE(bytes, nullptr);
  const std::string keyText(bytes, size);
  EXPECT_EQ(keyText.size(), 324u + 6u);  // the hexadecimal digits in lines of 64, each with its line feed
  EXPECT_TRUE(VerifySignedFile(path, back, KEY_SOURCE_TEXT, keyText.c_str(), keyText.size(), nullptr));
  // A null size pointer still gives the bytes, while a null resource gives nothing.
  EXPECT_NE(LoadResourceBytes(nullptr, GetExeFilePath(), resource), nullptr);
  EXPECT_EQ(LoadResourceBytes(&size, GetExeFilePath(), nullptr), nullptr);
}

TEST_F(SignedFileTest, ALongerKeyGivesALongerSignatureText) {
  const KeyPair key = MakeKeyPair(2048);
  const std::string privateHex = key.privateHex(), publicHex = key.publicHex();
  const std::string path = MakeFile("f", "content");
  ASSERT_TRUE(
      SignFileAppendTrailer(path, "c", KEY_SOURCE_TEXT, privateHex.c_str(), privateHex.size(), nullptr));
  // 256 signature bytes are 344 Base64 characters in four lines of 72 and one of 56, each with its
  // line feed: 349.
  EXPECT_EQ(ParseTrailer(ReadFile(path)).signatureSize, 349u);
  std::string comment;
  EXPECT_TRUE(VerifySignedFile(path, comment, KEY_SOURCE_TEXT, publicHex.c_str(), publicHex.size(), nullptr));
  EXPECT_EQ(comment, "c");
}

// SignFileToString only reads the file. It returns the signature text with no line breaks, or an
// empty string when the file or the key is missing.
TEST_F(SignedFileTest, SignFileToStringGivesTheTrailerSignatureOnOneLineAndLeavesTheFile) {
  const std::string path = MakeFile("f", "some content");
  const std::string text =
      SignFileToString(path, "note", KEY_SOURCE_FILE, privateKeyFile.c_str(), 0, nullptr);
  EXPECT_EQ(ReadFile(path), "some content");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos);

  ASSERT_TRUE(Sign(path, "note"));
  std::string withBreaks = ParseTrailer(ReadFile(path)).signatureText;
  std::erase(withBreaks, '\n');
  // PKCS #1 v1.5 signing is deterministic, so the string call and the later trailer hold the same
  // signature.
  EXPECT_EQ(text, withBreaks);

  EXPECT_EQ(SignFileToString(dir + "/missing", "note", KEY_SOURCE_FILE, privateKeyFile.c_str(), 0, nullptr),
            "");
  EXPECT_EQ(SignFileToString(path, "note", KEY_SOURCE_FILE, (dir + "/no-key").c_str(), 0, nullptr), "");
}

// The signature is checked against an independent implementation: the openssl command.
class SignedFileOpensslTest : public SignedFileTest {
 protected:
  void SetUp() override {
    SignedFileTest::SetUp();
    // Skipped where openssl cannot run. The DER files are the same keys, decoded from the hex
    // files the project reads.
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
    // openssl reads the very keys the project reads, decoded from their hex key files.
    WriteFile(dir + "/private.der", Unhex(ReadFile(privateKeyFile)));
    WriteFile(dir + "/public.der", Unhex(ReadFile(publicKeyFile)));
  }

  int Openssl(const std::string& arguments) {
    // Output goes to openssl.out for the failure message. The result is std::system's status,
    // which is 0 when openssl exits with success.
    return std::system(("openssl " + arguments + " >" + dir + "/openssl.out 2>&1").c_str());
  }
};

TEST_F(SignedFileOpensslTest, AFileSignedHereVerifiesWithOpenssl) {
  const std::string content = "payload for the other side\n";
  const std::string path = MakeFile("f", content);
  ASSERT_TRUE(Sign(path, "the comment"));

  const Trailer t = ParseTrailer(ReadFile(path));
  WriteFile(dir + "/sig.bin", Unbase64(t.signatureText));
  // What was signed is the content followed by the comment as plain bytes, not its gzip.
  WriteFile(dir + "/msg.bin", content + "the comment");
  EXPECT_EQ(Openssl("dgst -sha1 -verify '" + dir + "/public.der' -keyform DER -signature '" + dir +
                    "/sig.bin' '" + dir + "/msg.bin'"),
            0)
      << ReadFile(dir + "/openssl.out");
  // A message without the comment is not what was signed.
  WriteFile(dir + "/msg.bin", content);
  EXPECT_NE(Openssl("dgst -sha1 -verify '" + dir + "/public.der' -keyform DER -signature '" + dir +
                    "/sig.bin' '" + dir + "/msg.bin'"),
            0);
}

TEST_F(SignedFileOpensslTest, AnOpensslSignatureInATrailerVerifiesHere) {
  const std::string content = std::string("binary\0\x01\x02 content", 17);
  const std::string comment = "signed elsewhere";
  WriteFile(dir + "/msg.bin", content + comment);
  ASSERT_EQ(Openssl("dgst -sha1 -sign '" + dir + "/private.der' -keyform DER -out '" + dir + "/sig.bin' '" +
                    dir + "/msg.bin'"),
            0)
      << ReadFile(dir + "/openssl.out");
  const std::string signature = ReadFile(dir + "/sig.bin");
  // A 1024-bit key gives a 128-byte signature.
  ASSERT_EQ(signature.size(), 128u);

  const std::string path =
      MakeFile("f", content + MakeTrailer(Base64Lines(signature), Base64Lines(Gzip(comment))));
  std::string back;
  EXPECT_TRUE(Verify(path, back));
  EXPECT_EQ(back, comment);

  // Signatures here are deterministic: the one-line signature text is openssl's signature in Base64.
  const std::string plain = MakeFile("plain", content);
  std::string oneLine = Base64Lines(signature);
  std::erase(oneLine, '\n');
  // Equality holds only if this code signs the content plus the comment exactly as openssl did.
  EXPECT_EQ(SignFileToString(plain, comment, KEY_SOURCE_FILE, privateKeyFile.c_str(), 0, nullptr), oneLine);
}

TEST_F(SignedFileTest, ChangedOrDamagedFilesAreRefused) {
  const std::string content = "the signed part of the file\n";
  const std::string comment = "a comment that is long enough to have a deflate body";
  const std::string original = MakeFile("original", content);
  ASSERT_TRUE(Sign(original, comment));
  const std::string signedFile = ReadFile(original);
  const Trailer t = ParseTrailer(signedFile);
  // Offset of the comment text: 19 fixed bytes after the tag's start, plus the signature text.
  const std::size_t commentAt = t.start + 19 + t.signatureSize;

  // Replaces the gzip bytes of the comment after `edit`, keeping every size.
  auto editGzip = [&](const std::function<void(std::string&)>& edit) {
    // The edited gzip must re-encode to exactly the old comment size, so every offset and every
    // other field stays valid.
    return [&, edit](std::string& file) {
      std::string gz = Unbase64(t.commentText);
      edit(gz);
      const std::string text = Base64Lines(gz);
      ASSERT_EQ(text.size(), t.commentSize);
      file.replace(commentAt, t.commentSize, text);
    };
  };
  // Overwrites one 4-byte size field in place, leaving every other byte as it was.
  auto setU32 = [](std::size_t at, std::uint32_t value) {
    return [at, value](std::string& file) { file.replace(at, 4, U32(value)); };
  };

  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool verifies;
  };
  // Index 12 lies past the 10-byte gzip header, in the deflate body. The last eight gzip bytes are
  // the CRC and then the length. Index 4 is in the modification time. Offset commentAt + 72 is the
  // first line feed of the comment text. A trailer length of 22 is below the 23 fixed bytes.
  const std::vector<Case> cases = {
      {"unchanged", [](std::string&) {}, true},
      {"a byte of the signed part", [](std::string& f) { f[3] ^= 0x01; }, false},
      {"the last byte of the signed part", [&](std::string& f) { f[t.start - 1] ^= 0x20; }, false},
      {"a byte of the deflate body", editGzip([](std::string& gz) { gz[12] ^= 0x01; }), false},
      {"the gzip CRC", editGzip([](std::string& gz) { gz[gz.size() - 8] ^= 0x01; }), false},
      {"the gzip length", editGzip([](std::string& gz) { gz[gz.size() - 4] ^= 0x01; }), false},
      // Only the decoded comment is signed: the gzip header and the line breaks are not covered.
      {"the gzip modification time", editGzip([](std::string& gz) { gz[4] ^= 0x55; }), true},
      {"a line break", [&](std::string& f) { f[commentAt + 72] = ' '; }, true},
      {"a byte of the signature text", [&](std::string& f) { f[t.start + 15 + 10] ^= 0x01; }, false},
      {"the tag", [&](std::string& f) { f[t.start + 3] = 'X'; }, false},
      {"truncated by one byte", [](std::string& f) { f.pop_back(); }, false},
      {"truncated inside the trailer", [&](std::string& f) { f.resize(t.start + 30); }, false},
      {"the signed part removed", [&](std::string& f) { f.erase(0, t.start); }, false},
      {"no trailer", [&](std::string& f) { f.resize(t.start); }, false},
      {"empty file", [](std::string& f) { f.clear(); }, false},
      {"signature size beyond the file", setU32(t.start + 11, 0xFFFFFFF0u), false},
      {"signature size one too large", setU32(t.start + 11, t.signatureSize + 1), false},
      {"comment size beyond the file", setU32(commentAt - 4, 0xFFFFFFF0u), false},
      {"comment size one too small", setU32(commentAt - 4, t.commentSize - 1), false},
      {"trailer length beyond the file", [](std::string& f) { f.replace(f.size() - 4, 4, U32(0xFFFFFFFFu)); },
       false},
      {"trailer length below its minimum", [](std::string& f) { f.replace(f.size() - 4, 4, U32(22)); },
       false},
      {"trailer length one too large", [&](std::string& f) { f.replace(f.size() - 4, 4, U32(t.length + 1)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = signedFile;
    c.change(bytes);
    const std::string path = MakeFile("changed", bytes);
    // Verify writes the comment only when it succeeds, so every refusal must leave this text in
    // place.
    std::string back = "unchanged";
    EXPECT_EQ(Verify(path, back), c.verifies);
    EXPECT_EQ(back, c.verifies ? comment : "unchanged");
  }
}

TEST_F(SignedFileTest, WrongOrMissingKeysAreRefused) {
  const std::string path = MakeFile("f", "content");
  ASSERT_TRUE(Sign(path, "c"));
  const std::string otherPublic = OtherKey1024().publicHex();
  const std::string privateHex = Key1024().privateHex();
  const std::string shortKey = Key1024().publicHex().substr(0, 40);

  struct Case {
    const char* name;
    int source;
    const char* reference;
    std::size_t length;
    // A case signs only when its reference is a valid private key. A refused signing must leave
    // the file's content as it was.
    bool signs;  // a valid private key signs, but does not verify
  } cases[] = {
      {"another key", KEY_SOURCE_TEXT, otherPublic.c_str(), otherPublic.size(), false},
      {"a private key in place of the public one", KEY_SOURCE_TEXT, privateHex.c_str(), privateHex.size(),
       true},
      {"a cut key", KEY_SOURCE_TEXT, shortKey.c_str(), shortKey.size(), false},
      {"no key text", KEY_SOURCE_TEXT, nullptr, 10, false},
      {"a missing key file", KEY_SOURCE_FILE, "/nonexistent/key.hex", 0, false},
      {"a missing key resource", KEY_SOURCE_RESOURCE, "PUBLIC", 0, false},
      {"an unknown key source", 7, "x", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string back = "unchanged";
    EXPECT_FALSE(VerifySignedFile(path, back, c.source, c.reference, c.length, nullptr));
    EXPECT_EQ(back, "unchanged");
    const std::string other = MakeFile("other", "content");
    EXPECT_EQ(SignFileAppendTrailer(other, "c", c.source, c.reference, c.length, nullptr), c.signs);
    if (!c.signs) {
      EXPECT_EQ(ReadFile(other), "content");
    }
  }
}

// The cases fit one percent value reported after each 1 MiB read. For 3 MiB that is 33, 66, 100;
// one byte more adds 99 before 100; a small file gives only 100; an empty file gives nothing. All
// three calls report the same sequence.
TEST_F(SignedFileTest, ProgressReportsEachNewPercentAndEndsAtHundred) {
  struct Case {
    std::size_t size;
    std::vector<int> expected;
  } cases[] = {
      {3u << 20, {33, 66, 100}},
      {(3u << 20) + 1, {33, 66, 99, 100}},
      {10, {100}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = MakeFile("f", std::string(c.size, 'x'));
    RecordingProgress signing, verifying, toString;
    ASSERT_FALSE(
        SignFileToString(path, "comment", KEY_SOURCE_FILE, privateKeyFile.c_str(), 0, &toString).empty());
    ASSERT_TRUE(Sign(path, "comment", &signing));
    std::string comment;
    ASSERT_TRUE(Verify(path, comment, &verifying));
    EXPECT_EQ(signing.values, c.expected);
    EXPECT_EQ(verifying.values, c.expected);
    EXPECT_EQ(toString.values, c.expected);
  }
}

TEST_F(SignedFileTest, AnEmptyFileIsSignedOverTheCommentAlone) {
  const std::string path = MakeFile("empty", "");
  ASSERT_TRUE(Sign(path, "only the comment"));

  // The expected signature comes straight from Crypto++ over the comment alone. The random pool is
  // only there for the signer interface, since PKCS #1 v1.5 output does not depend on it.
  std::string expected;
  CryptoPP::StringSource keySource(Key1024().privateDer, true);
  Scheme::Signer signer(keySource);
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::StringSource("only the comment", true,
                         new CryptoPP::SignerFilter(rng, signer, new CryptoPP::StringSink(expected)));
  EXPECT_EQ(Unbase64(ParseTrailer(ReadFile(path)).signatureText), expected);
}

TEST_F(SignedFileTest, ACommentTooLargeForAReaderIsNotSigned) {
  const std::string path = MakeFile("f", "content");
  // One byte over the limit is refused before anything is written, and the limit itself still
  // signs and verifies.
  EXPECT_FALSE(Sign(path, std::string(qivsign::kMaxComment + 1, 'c')));
  EXPECT_EQ(ReadFile(path), "content");
  ASSERT_TRUE(Sign(path, std::string(qivsign::kMaxComment, 'c')));
  std::string comment;
  EXPECT_TRUE(Verify(path, comment));
  EXPECT_EQ(comment.size(), qivsign::kMaxComment);
}

// A trailer that cannot be written whole is cut back: the file keeps its length and the call says so.
TEST_F(SignedFileTest, AFailedAppendLeavesTheFileAsItWas) {
  const std::string content(1000, 'd');
  const std::string path = MakeFile("f", content);
  // The child's file-size limit is 100 bytes above the content, which is less than the 175-byte
  // signature text alone. SIGXFSZ is ignored, so the write fails with an error instead of killing
  // the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{content.size() + 100, content.size() + 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit leaves the child without running the test framework's exit handlers. Status 0 means
    // Sign reported the failure.
    _exit(Sign(path, "comment") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed append was reported as success";
  // The parent sees the file cut back to its 1000 bytes.
  EXPECT_EQ(ReadFile(path), content);
}

TEST_F(SignedFileTest, ThreadsSignAndVerifyAtTheSameTime) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i)
    paths.push_back(MakeFile("f" + std::to_string(i), "content " + std::to_string(i)));
  // Results are int, not bool: each element of a std::vector<bool> shares bytes with others, so
  // threads writing their own results would race.
  std::vector<int> results(paths.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      std::string comment;
      results[i] = Sign(paths[i], "c" + std::to_string(i)) && Verify(paths[i], comment) &&
                   comment == "c" + std::to_string(i);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(results, std::vector<int>(paths.size(), 1));
}

TEST_F(SignedFileTest, HexKeySignaturesRoundTrip) {
  const std::string path = MakeFile("f", "signed whole");
  const std::string signatureFile = dir + "/f.sig";
  SignFileHexKey(privateKeyFile, path, signatureFile);
  const std::string hex = ReadFile(signatureFile);
  // A 1024-bit signature is 128 bytes, written as 256 uppercase hex digits.
  EXPECT_EQ(hex.size(), 256u);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_TRUE(VerifyFileHexKey(publicKeyFile, path, signatureFile));

  WriteFile(dir + "/other", "signed whole!");
  EXPECT_FALSE(VerifyFileHexKey(publicKeyFile, dir + "/other", signatureFile));
  WriteFile(dir + "/short.sig", hex.substr(0, hex.size() - 2));
  EXPECT_FALSE(VerifyFileHexKey(publicKeyFile, path, dir + "/short.sig"));
  WriteFile(dir + "/huge.sig", std::string(1 << 20, 'A'));
  EXPECT_FALSE(VerifyFileHexKey(publicKeyFile, path, dir + "/huge.sig"));

  // A failed signing leaves an existing signature file as it was.
  EXPECT_ANY_THROW(SignFileHexKey(dir + "/no-key", path, signatureFile));
  EXPECT_ANY_THROW(SignFileHexKey(privateKeyFile, dir + "/missing", signatureFile));
  // The failed calls left the earlier signature file intact, and a failed call with a new name
  // does not create that file.
  EXPECT_EQ(ReadFile(signatureFile), hex);
  EXPECT_ANY_THROW(SignFileHexKey(privateKeyFile, dir + "/missing", dir + "/x.sig"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.sig"));
  EXPECT_ANY_THROW(VerifyFileHexKey(publicKeyFile, path, dir + "/missing.sig"));
}

// The hex-key pair lets exceptions through; none of them may carry key material.
TEST_F(SignedFileTest, ExceptionsNeverCarryTheKey) {
  const std::string path = MakeFile("f", "content");
  const std::string privateHex = Key1024().privateHex();
  // Half a key cannot be parsed, so the call throws.
  const std::string damaged = privateHex.substr(0, privateHex.size() / 2);
  WriteFile(dir + "/damaged.hex", damaged);
  try {
    SignFileHexKey(dir + "/damaged.hex", path, dir + "/f.sig");
    FAIL() << "a damaged key signed";
  } catch (const std::exception& error) {
    const std::string text = error.what();
    // No 16-character piece of the damaged key text, taken at steps of 16, may appear in the
    // message.
    for (std::size_t at = 0; at + 16 <= damaged.size(); at += 16) {
      ASSERT_EQ(text.find(damaged.substr(at, 16)), std::string::npos) << text;
    }
  }
}

}  // namespace
