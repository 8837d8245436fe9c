// The CGM reader: decoding a binary metafile of 1,000,000 POLYLINE elements
// through the element loop (command headers, parameters at the precisions
// in force, typed parameter blocks), against a reference walk of the same
// bytes that only follows the command headers and their lengths. The same
// drawing in clear text is decoded beside it (keywords, separators, decimal
// numbers), against a reference scan that only finds the element ends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cgm/cgmreader.h"

namespace {

constexpr int kElements = 1000000;

// BEGIN METAFILE, BEGIN PICTURE and BODY, the polylines (three points of
// 16-bit VDC each), END PICTURE and END METAFILE.
const std::vector<uint8_t>& Metafile() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b;
    auto word = [&](uint32_t w) {
      b.push_back(static_cast<uint8_t>(w >> 8));
      b.push_back(static_cast<uint8_t>(w));
    };
    word(0x0020 | 2);  // BEGIN METAFILE, a name of one character
    b.push_back(1);
    b.push_back('b');
    word(0x0060 | 2);  // BEGIN PICTURE
    b.push_back(1);
    b.push_back('p');
    word(0x0080);      // BEGIN PICTURE BODY
    for (int k = 0; k < kElements; k++) {
      word(0x4020 | 12);  // POLYLINE, 12 bytes
      for (int p = 0; p < 6; p++) word(static_cast<uint32_t>((k + p * 37) & 0x7FFF));
    }
    word(0x00A0);  // END PICTURE
    word(0x0040);  // END METAFILE
    return b;
  }();
  return bytes;
}

// Reads the whole metafile through the element loop, once an iteration.
void DecodeMetafile(benchmark::State& state, int16_t encoding, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    CgmReaderRecord* rec = nullptr;
    NewCgmReader(encoding, &rec);
    OpenCgmMemoryStream(rec, bytes.data(), bytes.size());
    int status = RunCgmElementLoop(rec);
    if (status != 0 || rec->truncated || rec->lastId != 2) state.SkipWithError("not read to the end");
    benchmark::DoNotOptimize(rec->params.points.data());
    CloseCgmStream(rec);
    DisposeCgmReader(rec);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_CgmDecodePolylines(benchmark::State& state) {
  DecodeMetafile(state, kCgmEncodingBinary, Metafile());
}
BENCHMARK(BM_CgmDecodePolylines)->Unit(benchmark::kMillisecond);

// Reference: the least work that follows the same stream.
void BM_CgmReferenceHeaderWalk(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Metafile();
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());  // as the reader's own copy
    size_t at = 0;
    int64_t elements = 0;
    uint32_t sum = 0;
    while (at + 2 <= copy.size()) {
      uint32_t head = (copy[at] << 8) | copy[at + 1];
      uint32_t len = head & 0x1F;
      at += 2;
      for (uint32_t k = 0; k < len; k++) sum += copy[at + k];
      at += (len + 1) & ~1u;
      elements++;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_CgmReferenceHeaderWalk)->Unit(benchmark::kMillisecond);

// The clear-text twin: the same polylines written as "LINE (x,y) ... ;".
const std::vector<uint8_t>& ClearTextMetafile() {
  static const std::vector<uint8_t> bytes = [] {
    std::string t = "BEGMF 'b';\nBEGPIC 'p';\nBEGPICBODY;\n";
    for (int k = 0; k < kElements; k++) {
      t += "LINE";
      for (int p = 0; p < 3; p++) {
        t += " (" + std::to_string((k + 2 * p * 37) & 0x7FFF) + ", " +
             std::to_string((k + (2 * p + 1) * 37) & 0x7FFF) + ")";
      }
      t += ";\n";
    }
    t += "ENDPIC;\nENDMF;\n";
    return std::vector<uint8_t>(t.begin(), t.end());
  }();
  return bytes;
}

void BM_CgmDecodeClearTextPolylines(benchmark::State& state) {
  DecodeMetafile(state, kCgmEncodingClearText, ClearTextMetafile());
}
BENCHMARK(BM_CgmDecodeClearTextPolylines)->Unit(benchmark::kMillisecond);

// Reference: a copy and a scan for the element ends, the least work that
// cuts the same text into elements.
void BM_CgmReferenceClearTextScan(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = ClearTextMetafile();
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    int64_t elements = 0;
    uint32_t sum = 0;
    for (uint8_t c : copy) {
      sum += c;
      elements += c == ';';
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_CgmReferenceClearTextScan)->Unit(benchmark::kMillisecond);

}  // namespace
