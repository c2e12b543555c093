// The object stream: exact bytes of messages, strings, counts and object tags, and the refusal of content
// the process cannot or must not build.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>
#include <platform/runtime_class_registry.h>

#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/ObjectStream.h"
#include "messaging/React.h"
#include "stream_support.h"

namespace {

using platform::Archive;
using platform::ArchiveError;
using platform::ArchiveMemoryStream;
using namespace streamtest;

// Exact encodings of the Event and React built in the first test. Other tests reuse them as
// known-good input.
const Bytes kEventRunning =
    Hex("FF FF 01 00 05 00 45 76 65 6E 74 05 53 4C 41 56 45 01 78 07 52 55 4E 4E 49 4E 47 00 00");
const Bytes kReactOutput =
    Hex("FF FF 01 00 05 00 52 65 61 63 74 0E 44 49 47 49 54 41 4C 5F 4F 55 54 50 55 54 01 37 02 4F 4E 01 00"
        "08 73 6C 61 76 65 5F 69 64 02 52 31");

// Builds the bytes that introduce a new class: the FF FF marker, the schema low byte first, then
// the name length as two bytes with the high byte zero, then the name. For example, Header("Msg")
// gives FF FF 01 00 03 00 followed by the three name bytes.
Bytes Header(const std::string& name, std::uint16_t schema = 1) {
  return Concat({Hex("FF FF"),
                 {static_cast<std::uint8_t>(schema), static_cast<std::uint8_t>(schema >> 8)},
                 {static_cast<std::uint8_t>(name.size()), 0},
                 TextBytes(name)});
}

// Views a read object as a message and records a test failure when it is none.
const Msg& AsMessage(const ObjectPtr& object) {
  const Msg* msg = AsMsg(object.get());
  EXPECT_NE(msg, nullptr);
  return *msg;
}

// Each message is encoded and compared byte for byte, then decoded. The result must have the same
// runtime class, equal the original, and hold only the ObjectPtr's reference. The bare Msg body is
// three length-prefixed strings, with the empty one a lone 00, then a two-byte parameter count of
// zero.
TEST(ObjectStream, MessagesAreWrittenAndReadExactly) {
  Event event("SLAVE", "x", "RUNNING");
  React react("DIGITAL_OUTPUT", "7", "ON");
  react.SetParam("slave_id", "R1");
  Msg msg("A", "", "B");
  struct Case {
    Msg* message;
    Bytes bytes;
  };
  const Case cases[] = {
      {&event, kEventRunning},
      {&react, kReactOutput},
      {&msg, Concat({Header("Msg"), Hex("01 41 00 01 42 00 00")})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.message), c.bytes) << c.message->ToString();
    const ObjectPtr read = Decode(c.bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(&read->GetRuntimeClass(), &c.message->GetRuntimeClass());
    EXPECT_EQ(AsMessage(read).IsEqual(*c.message), 1);
    EXPECT_EQ(read->GetRefCount(), 1);
  }
}

// The 70000-byte value needs the long length form. Encoding with a 16, 128 or 10240 byte buffer
// must give the same bytes as the default buffer, so the output cannot depend on where flushes
// fall.
TEST(ObjectStream, ManyParametersAndLongValuesRoundTripForAnyBufferSize) {
  Event event("SENSOR", "12", "CHANGE");
  for (int i = 0; i < 300; ++i) {
    event.SetParam("p" + std::to_string(i), std::string(static_cast<std::size_t>(i), 'v'));
  }
  event.SetParam("long", std::string(70000, 'L'));
  const Bytes reference = Encode(&event);
  for (std::size_t bufferSize : {16u, 128u, 10240u}) {
    EXPECT_EQ(Encode(&event, bufferSize), reference) << bufferSize;
  }
  const ObjectPtr read = Decode(reference);
  EXPECT_EQ(AsMessage(read).IsEqual(event), 1);
}

// A bare net object is written as its class header alone, with no body bytes.
TEST(ObjectStream, BareNetObjectIsReadAndIsNoMessage) {
  CNetObject bare;
  const Bytes bytes = Header("CNetObject");
  EXPECT_EQ(Encode(&bare), bytes);
  const ObjectPtr read = Decode(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(IsMsg(read.get()));
}

// Two pairs with the same name follow the header fields. Reading keeps the second value, as two
// SetParam calls would.
TEST(ObjectStream, DuplicatedParameterNameKeepsTheLaterValue) {
  const Bytes bytes = Concat({Header("Event"), Hex("01 54 01 31 01 41 02 00 01 6B 01 31 01 6B 01 32")});
  EXPECT_EQ(GetParam(AsMessage(Decode(bytes)), "k"), "2");
}

// ---- strings and counts ----

Bytes WrittenString(const std::string& text) {
  // The archive is closed before written() is read, so the bytes it buffered reach the stream.
  ArchiveMemoryStream stream;
  Archive archive(stream, Archive::Mode::store);
  archive.WriteString(text);
  archive.Close();
  return stream.written();
}

// Reads one string and then one marker byte, so a wrong length shows as a wrong marker.
std::string ReadStringThenMarker(const Bytes& bytes, std::uint8_t marker = 0x5A) {
  const Bytes withMarker = Concat({bytes, {marker}});
  ArchiveMemoryStream stream(withMarker);
  Archive archive(stream, Archive::Mode::load);
  std::string text;
  archive.ReadString(text);
  // The marker is the next byte only if the reader consumed exactly the prefix and the text.
  EXPECT_EQ(archive.ReadU8(), marker);
  return text;
}

// Lengths up to 254 take one byte. From 255 to 0xFFFD the form is FF and a two-byte little-endian
// length, so 300 = 0x012C gives FF 2C 01. 0xFFFE and up take FF FF FF and four bytes, because FF
// FE and FF FF after the first FF are markers. For example, 0x12345 gives FF FF FF 45 23 01 00.
TEST(ObjectStream, StringLengthPrefixesAtTheirBoundaries) {
  struct Case {
    std::size_t length;
    const char* prefix;
  };
  const Case cases[] = {
      {0, "00"},
      {1, "01"},
      {254, "FE"},
      {255, "FF FF 00"},
      {300, "FF 2C 01"},
      {0xFFFD, "FF FD FF"},
      {0xFFFE, "FF FF FF FE FF 00 00"},
      {0xFFFF, "FF FF FF FF FF 00 00"},
      {0x12345, "FF FF FF 45 23 01 00"},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'a');
    const Bytes prefix = Hex(c.prefix);
    const Bytes written = WrittenString(text);
    // The size is checked first, so a wrong prefix fails here before the slice below reads past
    // the end.
    ASSERT_EQ(written.size(), prefix.size() + c.length) << c.length;
    EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<long>(prefix.size())), prefix) << c.length;
    EXPECT_EQ(ReadStringThenMarker(written), text) << c.length;
  }
  // The 64-bit form is read too (writing it needs 4 GiB of text).
  EXPECT_EQ(ReadStringThenMarker(Hex("FF FF FF FF FF FF FF 02 00 00 00 00 00 00 00 68 69")), "hi");
}

// FF FE FF marks a string of 16-bit little-endian units, which are read back as 8-bit text.
TEST(ObjectStream, WideStringsAreReadAsEightBitText) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // After the wide marker the length takes the same forms as an 8-bit string: FF 2C 01 gives 300
  // units.
  Bytes longWide = Hex("FF FE FF FF 2C 01");
  for (int i = 0; i < 300; ++i) {
    longWide.insert(longWide.end(), {0x41, 0x00});
  }
  const Case cases[] = {
      {Hex("FF FE FF 02 48 00 69 00"), "Hi"},
      {Hex("FF FE FF 00"), ""},
      {Hex("FF FE FF 03 AC 20 E9 00 2D 4E"), "\x80\xE9?"},  // euro sign, e acute, no such character
      {Hex("FF FE FF 02 3D D8 00 DE"), "?"},                // a pair of surrogates is one character
      {Hex("FF FE FF 02 00 D8 41 00"), "?A"},               // a lone surrogate
      {Hex("FF FE FF 03 41 00 00 00 42 00"), "A"},          // the text ends at a zero character
      {longWide, std::string(300, 'A')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadStringThenMarker(c.bytes), c.text);
  }
  // A 5-byte string with a zero inside reads as "ab". The marker check shows that all five bytes
  // were still consumed.
  EXPECT_EQ(ReadStringThenMarker(Hex("05 61 62 00 63 64")), "ab");
}

// Peers may send the pairs in any order and repeat a name: the message holds what SetParam in that order
// gives.
TEST(ObjectStream, ParametersInAnyOrderReadLikeSetParam) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const Pairs cases[] = {
      {{"b", "1"}, {"a", "2"}},
      {{"c", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}},
      {{"a", "1"}, {"b", "2"}, {"b", "3"}, {"a", "5"}},
      {{"slave_id", std::string(300, 'v')}, {"chan", "5"}, {"slave_id", "R1"}},
  };
  // The body is the three header strings, then a two-byte count whose low byte is the number of
  // pairs (each case has fewer than 256), then each name and value with whatever prefix
  // WrittenString picks.
  for (const Pairs& pairs : cases) {
    Bytes bytes =
        Concat({Header("Event"), Hex("01 54 01 31 01 41"), {static_cast<std::uint8_t>(pairs.size()), 0}});
    Event expected("T", "1", "A");
    for (const auto& [name, value] : pairs) {
      bytes = Concat({bytes, WrittenString(name), WrittenString(value)});
      expected.SetParam(name, value);
    }
    // The expected Event gets the same pairs through SetParam in stream order, so repeats
    // overwrite as they would when read.
    EXPECT_EQ(AsMessage(Decode(bytes)).IsEqual(expected), 1)
        << pairs.size() << " pairs, first " << pairs[0].first;
  }
}

// ReadStringView gives the text ReadString gives, whether the text is buffered whole or arrives in pieces.
TEST(ObjectStream, StringViewsReadLikeStrings) {
  // An empty string, plain text, text with a zero inside, a text longer than one-byte prefixes
  // allow, and a wide string.
  const Bytes encodings[] = {
      Hex("00"),
      Hex("05 61 62 63 64 65"),
      Hex("05 61 62 00 63 64"),
      WrittenString(std::string(300, 'a')),
      Hex("FF FE FF 02 48 00 69 00"),
  };
  for (const Bytes& encoding : encodings) {
    // The ReadString result is the reference every ReadStringView read must match.
    const std::string expected = ReadStringThenMarker(encoding);
    // The encoding is doubled and a marker follows, so the second view and the final byte show
    // whether the first view consumed too much or too little.
    const Bytes twice = Concat({encoding, encoding, {0x5A}});
    for (std::size_t piece : {1u, 4096u}) {
      for (std::size_t bufferSize : {16u, 4096u}) {
        // With 1-byte pieces the 300-byte text cannot arrive in one delivery, and a 16-byte buffer
        // cannot hold it whole.
        PieceStream stream(twice, piece, false);
        Archive archive(stream, Archive::Mode::load, bufferSize);
        EXPECT_EQ(archive.ReadStringView(), expected) << expected.size() << " " << piece << " " << bufferSize;
        EXPECT_EQ(archive.ReadStringView(), expected) << expected.size() << " " << piece << " " << bufferSize;
        EXPECT_EQ(archive.ReadU8(), 0x5A);
      }
    }
  }
}

// Counts up to 0xFFFE are two little-endian bytes. 0xFFFF and up take FF FF and four bytes, so
// 0x12345 gives FF FF 45 23 01 00.
TEST(ObjectStream, CountFormsAtTheirBoundaries) {
  struct Case {
    std::uint64_t count;
    const char* bytes;
  };
  const Case cases[] = {
      {0, "00 00"},
      {0xFFFE, "FE FF"},
      {0xFFFF, "FF FF FF FF 00 00"},
      {0x12345, "FF FF 45 23 01 00"},
  };
  for (const Case& c : cases) {
    ArchiveMemoryStream out;
    Archive writer(out, Archive::Mode::store);
    writer.WriteCount(c.count);
    writer.Close();
    EXPECT_EQ(out.written(), Hex(c.bytes)) << c.count;
    ArchiveMemoryStream in(out.written());
    Archive reader(in, Archive::Mode::load);
    EXPECT_EQ(reader.ReadCount(), c.count);
  }
  // FF FF followed by FF FF FF FF escapes again to an eight-byte count, here 5.
  const Bytes wide = Hex("FF FF FF FF FF FF 05 00 00 00 00 00 00 00");
  ArchiveMemoryStream in(wide);
  Archive reader(in, Archive::Mode::load);
  EXPECT_EQ(reader.ReadCount(), 5u);
}

// ---- tags and indices ----

TEST(ObjectStream, EveryTagKindReadsInOneArchive) {
  // The bodies of three events differ only in their first two strings, and each ends with a zero
  // parameter count.
  const Bytes body1 = Hex("01 41 01 31 02 4F 4E 00 00");
  const Bytes body2 = Hex("01 42 01 32 02 4F 4E 00 00");
  const Bytes body3 = Hex("01 43 01 33 02 4F 4E 00 00");
  const Bytes bytes = Concat({Header("Event"), body1,           // class 1, object 2
                              Hex("01 80"), body2,              // class reference, object 3
                              Hex("02 00"),                     // object 2 again
                              Hex("FF 7F 01 00 00 80"), body3,  // long class reference, object 4
                              Hex("FF 7F 03 00 00 00"),         // long reference to object 3
                              Hex("00 00")});                   // null
  // The archive lives in the inner scope, so its object table is gone by the reference check at
  // the end.
  ArchiveMemoryStream stream(bytes);
  std::vector<ObjectPtr> read;
  {
    Archive archive(stream, Archive::Mode::load);
    // Three new objects, two back-references and one null. A tag such as 01 80 read little-endian
    // is 0x8001: the high bit marks a class reference and the rest is index 1.
    for (int i = 0; i < 6; ++i) {
      read.emplace_back(ReadObject(archive));
    }
    EXPECT_EQ(read[0]->GetRefCount(), 3);  // two callers and the archive's table
    // Every byte was consumed, so no tag form read more or less than it should.
    EXPECT_TRUE(archive.IsBufferEmpty());
  }
  EXPECT_EQ(AsMessage(read[0]).GetObjType(), "A");
  EXPECT_EQ(AsMessage(read[1]).GetObjType(), "B");
  // A back-reference yields the same object, not a new one.
  EXPECT_EQ(read[2].get(), read[0].get());
  EXPECT_EQ(AsMessage(read[3]).GetObjType(), "C");
  EXPECT_EQ(&read[3]->GetRuntimeClass(), &Event::kClass);
  EXPECT_EQ(read[4].get(), read[1].get());
  EXPECT_EQ(read[5], nullptr);
  EXPECT_EQ(read[0]->GetRefCount(), 2);  // the table's reference went with the archive
}

// The writer must give the tags the reader accepts. The second Event reuses class 1 as 01 80, the
// repeated first object becomes reference 02 00, and null is 00 00. After ResetMaps the tables are
// empty, so the second object is written with a full header again.
TEST(ObjectStream, WriterNumbersClassesAndObjectsLikeTheReader) {
  Event first("A", "1", "ON");
  Event second("B", "2", "ON");
  ArchiveMemoryStream stream;
  Archive archive(stream, Archive::Mode::store);
  WriteObject(archive, &first);
  WriteObject(archive, &second);
  WriteObject(archive, &first);
  WriteObject(archive, nullptr);
  archive.ResetMaps();
  WriteObject(archive, &second);
  archive.Close();
  const Bytes body1 = Hex("01 41 01 31 02 4F 4E 00 00");
  const Bytes body2 = Hex("01 42 01 32 02 4F 4E 00 00");
  EXPECT_EQ(stream.written(), Concat({Header("Event"), body1, Hex("01 80"), body2, Hex("02 00 00 00"),
                                      Header("Event"), body2}));
}

// 0x7FFF objects take indices 2 to 0x8000, and the 64 KiB buffer is flushed so the tail holds only
// the two references. 0x7FFE still fits the short tag FE 7F. 0x7FFF would itself read as the FF 7F
// escape, so it is written as FF 7F and then four bytes, FF 7F 00 00.
TEST(ObjectStream, WriterUsesLongTagsFromIndex0x7FFF) {
  std::vector<CNetObject> objects(0x7FFF);  // indices 2 to 0x8000
  ArchiveMemoryStream stream;
  Archive archive(stream, Archive::Mode::store, 1 << 16);
  for (CNetObject& object : objects) {
    WriteObject(archive, &object);
  }
  archive.Flush();
  const std::size_t start = stream.written().size();
  WriteObject(archive, &objects[0x7FFC]);  // index 0x7FFE
  WriteObject(archive, &objects[0x7FFD]);  // index 0x7FFF
  archive.Close();
  const Bytes tail(stream.written().begin() + static_cast<long>(start), stream.written().end());
  EXPECT_EQ(tail, Hex("FE 7F FF 7F FF 7F 00 00"));
}

// A class registered the way later net object classes are: versionable, reading any schema.
class VersionedProbe : public CNetObject {
 public:
  // Schema 3, marked versionable, with CNetObject as base and a factory, so the stream can build
  // it.
  static const platform::RuntimeClass kClass;
  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
  // Records the schema the stream carried and reads one extra byte only for schema 2 or later, so
  // schema 1 input has no body.
  void Serialize(Archive& archive, std::uint32_t schema) override {
    seenSchema = schema;
    if (archive.IsLoading() && schema >= 2) {
      extra = archive.ReadU8();
    }
  }
  std::uint32_t seenSchema = 0;
  std::uint8_t extra = 0;
};
const platform::RuntimeClass VersionedProbe::kClass{
    "VersionedProbe", 3, true, &CNetObject::kClass,
    []() -> platform::RuntimeObject* { return new VersionedProbe(); }};

TEST(ObjectStream, VersionableClassesReadAnySchemaAndLearnIt) {
  // Registering the same class object a second time leaves the registry unchanged.
  platform::RuntimeClassRegistry::Instance().Register(VersionedProbe::kClass);
  platform::RuntimeClassRegistry::Instance().Register(VersionedProbe::kClass);  // again: no change
  // Schemas both below and above the class's own 3 are accepted, and each reaches Serialize
  // unchanged.
  for (std::uint16_t schema : {1, 2, 7}) {
    Bytes bytes = Header("VersionedProbe", schema);
    if (schema >= 2) {
      bytes.push_back(0x42);
    }
    const ObjectPtr read = Decode(bytes);
    const auto* probe = dynamic_cast<const VersionedProbe*>(read.get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->seenSchema, schema);
    EXPECT_EQ(probe->extra, schema >= 2 ? 0x42 : 0);
  }
  // A different class object under a name already registered is refused with logic_error.
  static const platform::RuntimeClass impostor{"Msg", 1, false, &CNetObject::kClass, nullptr};
  EXPECT_THROW(platform::RuntimeClassRegistry::Instance().Register(impostor), std::logic_error);
}

// Names match only exactly, registered classes without a factory are refused, non-versionable
// classes reject other schemas, and tags must point at an entry of the right kind. In "class
// reference to an object", index 2 after kEventRunning is the object, so 02 80 is refused, while
// 01 00 names index 1, the Event class.
TEST(ObjectStream, ContentThatCannotBeBuiltFailsWithItsKind) {
  struct Case {
    const char* what;
    Bytes bytes;
    ArchiveError::Cause cause;
  };
  const Case cases[] = {
      {"unknown class", Header("Foo"), ArchiveError::badClass},
      {"class library base", Header("CObject"), ArchiveError::badClass},
      {"holder class", Header("CNetObjectContainer"), ArchiveError::badClass},
      {"name in other case", Concat({Header("event"), Hex("00 00 00 00 00")}), ArchiveError::badClass},
      {"name of 64 bytes", Header(std::string(64, 'M')), ArchiveError::badClass},
      {"name of 63 bytes", Header(std::string(63, 'M')), ArchiveError::badClass},
      {"Msg schema 2", Concat({Header("Msg", 2), Hex("00 00 00 00 00")}), ArchiveError::badSchema},
      {"Event schema 0", Concat({Header("Event", 0), Hex("00 00 00 00 00")}), ArchiveError::badSchema},
      {"class reference on an empty table", Hex("01 80"), ArchiveError::badIndex},
      {"class index 0", Hex("00 80"), ArchiveError::badIndex},
      {"object reference to nothing", Hex("05 00"), ArchiveError::badIndex},
      {"long class index 0", Hex("FF 7F 00 00 00 80"), ArchiveError::badIndex},
      {"long object reference to nothing", Hex("FF 7F 09 00 00 00"), ArchiveError::badIndex},
      {"class reference to an object", Concat({kEventRunning, Hex("02 80")}), ArchiveError::badIndex},
      {"object reference to a class", Concat({kEventRunning, Hex("01 00")}), ArchiveError::badIndex},
  };
  for (const Case& c : cases) {
    ArchiveMemoryStream stream(c.bytes);
    Archive archive(stream, Archive::Mode::load);
    ArchiveError::Cause cause = ArchiveError::none;
    try {
      // Up to two objects are read so that the cases with a valid object first reach the bad tag.
      // The first throw stops the loop, and none leaves cause at none.
      for (int i = 0; i < 2; ++i) {
        // The temporary ObjectPtr releases each object read at once.
        ObjectPtr(ReadObject(archive));
      }
    } catch (const ArchiveError& error) {
      cause = error.cause();
    }
    EXPECT_EQ(cause, c.cause) << c.what;
  }
}

// Reads one object that must be of the required class and answers the failure cause, or none when
// the read succeeds.
ArchiveError::Cause ReadFailure(Archive& archive, const platform::RuntimeClass& required) {
  try {
    ObjectPtr(ReadObject(archive, required));
  } catch (const ArchiveError& error) {
    return error.cause();
  }
  return ArchiveError::none;
}

// A new bare object is refused when a Msg is required.
TEST(ObjectStream, RequiredClassIsEnforcedForNewObjectsAndReferences) {
  const Bytes bareTwice = Concat({Header("CNetObject"), Hex("02 00")});
  ArchiveMemoryStream stream(bareTwice);
  Archive archive(stream, Archive::Mode::load);
  EXPECT_EQ(ReadFailure(archive, Msg::kClass), ArchiveError::badClass);

  ArchiveMemoryStream again(bareTwice);
  Archive second(again, Archive::Mode::load);
  // The first read succeeds and enters object 2 in the table. The reference 02 00 to it is then
  // refused under Msg, so the class check applies to references too.
  EXPECT_EQ(ReadFailure(second, CNetObject::kClass), ArchiveError::none);
  EXPECT_EQ(ReadFailure(second, Msg::kClass), ArchiveError::badClass);
  // A required class of its own with no base is refused as a bad argument, not as bad stream
  // content.
  EXPECT_THROW(ReadObject(second, platform::RuntimeClass{"Other", 1, false, nullptr, nullptr}),
               std::invalid_argument);
}

TEST(ObjectStream, PeerSizesBeyondTheLimitsAreRefused) {
  const Bytes msg = Header("Msg");
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"string of 0xFFFFFFF0", Concat({msg, Hex("FF FF FF F0 FF FF FF")})},
      {"string of 2^64-1", Concat({msg, Hex("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")})},
      {"wide string of 0x7FFFFFFF units", Concat({msg, Hex("FF FE FF FF FF FF FF FF FF 7F")})},
      {"count of 2^24", Concat({msg, Hex("00 00 00 FF FF 00 00 00 01")})},
      {"count of 2^64-1", Concat({msg, Hex("00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF")})},
      {"compressed length 0xFFFFFFFF", Concat({msg, Hex("07 7A 69 70 5F 6D 73 67 FF FF FF FF 78 DA")})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFailure(c.bytes), ArchiveError::limitExceeded) << c.what;
  }
  // Within the limit but with no data behind it: the stream ends, and memory never ran ahead of it.
  EXPECT_EQ(DecodeFailure(Concat({msg, Hex("FF FF FF F0 FF EF 00 41 42")})), ArchiveError::endOfFile);
}

// Each vector decodes whole first. Then every shorter prefix, the empty one included, must fail as
// endOfFile and not with any other cause.
TEST(ObjectStream, StreamEndingAtAnyOffsetFailsAsEndOfData) {
  Event big("T", "1", "A");
  big.SetParam("value", std::string(300, 'x'));
  const Bytes vectors[] = {
      kEventRunning,
      kReactOutput,
      Encode(&big),
      Hex("FF FF 01 00 03 00 4D 73 67 07 7A 69 70 5F 6D 73 67 13 00 00 00 78 DA 73 AC 31 AC F1 F7 AB C9 B6 "
          "29 B3"
          "03 00 17 3A 03 DF"),
      Concat({Header("Msg"), Hex("FF FE FF 02 48 00 69 00 00 00 00 00")}),
  };
  for (const Bytes& vector : vectors) {
    ASSERT_EQ(DecodeFailure(vector), ArchiveError::none);
    for (std::size_t length = 0; length < vector.size(); ++length) {
      const Bytes cut(vector.begin(), vector.begin() + static_cast<long>(length));
      EXPECT_EQ(DecodeFailure(cut), ArchiveError::endOfFile)
          << "cut at " << length << " of " << vector.size();
    }
  }
}

// Piece sizes, blocking or not, and buffer sizes must all give the object the whole buffer gives.
TEST(ObjectStream, ReadingInPiecesGivesTheSameObjects) {
  Event big("T", "1", "A");
  big.SetParam("value", std::string(5000, 'x'));
  big.SetParam("small", "1");
  const Bytes vectors[] = {kEventRunning, kReactOutput, Encode(&big)};
  for (const Bytes& vector : vectors) {
    const ObjectPtr reference = Decode(vector);
    for (std::size_t piece : {1u, 7u}) {
      for (bool blocking : {false, true}) {
        for (std::size_t bufferSize : {16u, 128u, 4096u}) {
          PieceStream stream(vector, piece, blocking);
          Archive archive(stream, Archive::Mode::load, bufferSize);
          const ObjectPtr read(ReadObject(archive));
          EXPECT_EQ(AsMessage(read).IsEqual(AsMessage(reference)), 1) << piece << blocking << bufferSize;
        }
      }
    }
  }
}

// From a blocking stream the archive takes only the bytes of the first object, leaving the whole
// React encoding in the stream.
TEST(ObjectStream, BlockingStreamIsNeverReadPastTheObject) {
  const Bytes twoObjects = Concat({kEventRunning, kReactOutput});
  PieceStream blocking(twoObjects, 4096, true);
  Archive archive(blocking, Archive::Mode::load);
  ObjectPtr(ReadObject(archive));
  EXPECT_EQ(blocking.remaining(), kReactOutput.size());
  EXPECT_TRUE(archive.IsBufferEmpty());

  // A memory stream lets the archive read ahead, so the second object's bytes are already
  // buffered.
  ArchiveMemoryStream buffered(twoObjects);
  Archive ahead(buffered, Archive::Mode::load);
  ObjectPtr(ReadObject(ahead));
  EXPECT_FALSE(ahead.IsBufferEmpty());  // the next object is already buffered
  // ResetMaps starts the numbering over, as it was when the standalone React encoding was written.
  ahead.ResetMaps();
  EXPECT_EQ(&ObjectPtr(ReadObject(ahead))->GetRuntimeClass(), &React::kClass);
  EXPECT_TRUE(ahead.IsBufferEmpty());
}

// Reading from a storing archive fails with writeOnly and writing to a loading one fails with
// readOnly. ADD_FAILURE marks a call that did not throw.
TEST(ObjectStream, DirectionIsEnforced) {
  ArchiveMemoryStream stream;
  Archive storing(stream, Archive::Mode::store);
  try {
    storing.ReadU8();
    ADD_FAILURE();
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.cause(), ArchiveError::writeOnly);
  }
  Archive loading(stream, Archive::Mode::load);
  try {
    loading.WriteString("x");
    ADD_FAILURE();
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.cause(), ArchiveError::readOnly);
  }
}

}  // namespace
