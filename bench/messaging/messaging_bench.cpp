// Encode and decode of a four-parameter Event on a reused archive (as a channel keeps its archive and resets
// its tables after every object), plain and compressed, and the print and parse of its text form.
#include <benchmark/benchmark.h>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>

#include "messaging/Compression.h"
#include "messaging/Event.h"
#include "messaging/ObjectStream.h"

namespace {

using platform::Archive;
using platform::ArchiveMemoryStream;

Event FourParameterEvent(const std::string& filler) {
  Event event("DIGITAL_INPUT", "3", "ON");
  event.SetParam("slave_id", "R1" + filler);
  event.SetParam("serial", "A1B2C3" + filler);
  event.SetParam("chan", "5" + filler);
  event.SetParam("value", "1" + filler);
  return event;
}

// Long repetitive values, so the compressed form saves bytes and is chosen.
const std::string kCompressibleFiller(48, 'x');

class Codec {
 public:
  explicit Codec(Event& event)
      : event_(event), writer_(output_, Archive::Mode::store), reader_(input_, Archive::Mode::load) {}

  const std::vector<std::uint8_t>& Encode() {
    output_.Rewind();
    WriteObject(writer_, &event_);
    writer_.Flush();
    writer_.ResetMaps();
    return output_.written();
  }

  // Reads the bytes last encoded.
  void Decode() {
    input_ = ArchiveMemoryStream(output_.written());
    CNetObject* object = ReadObject(reader_);
    benchmark::DoNotOptimize(object);
    object->Release();
    reader_.ResetMaps();
  }

 private:
  Event& event_;
  ArchiveMemoryStream output_;
  ArchiveMemoryStream input_;
  Archive writer_;
  Archive reader_;
};

void RunEncode(benchmark::State& state, const std::string& filler, bool compressed) {
  SetZipMsgEnabled(compressed);
  Event event = FourParameterEvent(filler);
  Codec codec(event);
  for (auto _ : state) {
    benchmark::DoNotOptimize(codec.Encode().data());
  }
  SetZipMsgEnabled(false);
}

void RunDecode(benchmark::State& state, const std::string& filler, bool compressed) {
  SetZipMsgEnabled(compressed);
  Event event = FourParameterEvent(filler);
  Codec codec(event);
  codec.Encode();
  SetZipMsgEnabled(false);
  for (auto _ : state) {
    codec.Decode();
  }
}

void RunRoundTrip(benchmark::State& state, const std::string& filler, bool compressed) {
  SetZipMsgEnabled(compressed);
  Event event = FourParameterEvent(filler);
  Codec codec(event);
  for (auto _ : state) {
    codec.Encode();
    codec.Decode();
  }
  SetZipMsgEnabled(false);
}

void BM_EventEncodePlain(benchmark::State& state) {
  RunEncode(state, "", false);
}
void BM_EventDecodePlain(benchmark::State& state) {
  RunDecode(state, "", false);
}
void BM_EventEncodeDecodePlain(benchmark::State& state) {
  RunRoundTrip(state, "", false);
}
void BM_EventEncodeCompressed(benchmark::State& state) {
  RunEncode(state, kCompressibleFiller, true);
}
void BM_EventDecodeCompressed(benchmark::State& state) {
  RunDecode(state, kCompressibleFiller, true);
}
void BM_EventEncodeDecodeCompressed(benchmark::State& state) {
  RunRoundTrip(state, kCompressibleFiller, true);
}

// What decoding cannot avoid: the new object with its fields and parameters, built from texts at hand and
// released again. The decode benchmarks above are this plus reading the stream.
void BM_EventBuildAndRelease(benchmark::State& state) {
  const Event event = FourParameterEvent("");
  for (auto _ : state) {
    auto* built = new Event(event.GetObjType(), event.GetObjId(), event.GetAction());
    for (const auto& [name, value] : event.GetParams()) {
      built->SetParam(name, value);
    }
    benchmark::DoNotOptimize(built);
    built->Release();
  }
}

void BM_EventTextPrint(benchmark::State& state) {
  const Event event = FourParameterEvent("");
  for (auto _ : state) {
    benchmark::DoNotOptimize(event.ToString());
  }
}

void BM_EventTextParse(benchmark::State& state) {
  const std::string text = FourParameterEvent("").ToString();
  Event event;
  for (auto _ : state) {
    benchmark::DoNotOptimize(event.ParseText(text));
  }
}

BENCHMARK(BM_EventEncodePlain);
BENCHMARK(BM_EventDecodePlain);
BENCHMARK(BM_EventEncodeDecodePlain);
BENCHMARK(BM_EventEncodeCompressed);
BENCHMARK(BM_EventDecodeCompressed);
BENCHMARK(BM_EventEncodeDecodeCompressed);
BENCHMARK(BM_EventBuildAndRelease);
BENCHMARK(BM_EventTextPrint);
BENCHMARK(BM_EventTextParse);

}  // namespace
