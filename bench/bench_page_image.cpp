// The page image message: NativeBridge::Handle on a "shareImage" message of 16,777,216 base64
// characters (a 12 MiB JPEG), from the message text to the bytes handed to SaveAndShare, against
// a memcpy of the message. The Java bridge is BenchVm, so the figure is the app's own work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchVm.h"
#include "bench/ColdRun.h"
#include "bench/MemoryCounter.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/webview.h"
#include "shell/AppConfig.h"
#include "shell/NativeBridge.h"
#include "shell/NativeRequest.h"

namespace {

using namespace Tervane;

// Must stay a multiple of 3, because Base64 writes no padding and throws on a remainder:
// 12,582,912 / 3 = 4,194,304 groups, each giving 4 characters.
constexpr std::size_t ImageBytes = 12582912;  // 12 MiB: 16,777,216 base64 characters

// Packs each 3 bytes into a 24-bit value and cuts it into four 6-bit indexes into the alphabet. FF
// D8 FF gives 63, 61, 35, 63, so the text starts with "/9j/". Empty input gives an empty string.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i != bytes.size()) throw std::logic_error("the image is a whole number of 3-byte groups");
  return out;
}

// Built on the first call and kept for the whole process, so each benchmark calls it before its
// loop to keep this work out of the timing.
const std::string& Message() {
  static const std::string message = [] {
    std::vector<std::uint8_t> jpeg(ImageBytes);
    // A fixed seed makes the bytes, and so the message, the same in every run.
    std::uint32_t x = 12345;
    for (auto& b : jpeg) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    // Only the opening markers are those of a JPEG; the rest is filler. BM_HandleShareImage checks
    // the leading 0xFF at the far end.
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF, jpeg[3] = 0xE0;
    // Base64 text holds no quote or backslash, so it goes into the JSON unescaped.
    // BM_DecodeBase64Only searches for "data":" exactly as spelled here, without spaces.
    return R"({"action":"shareImage","data":")" + Base64(jpeg) +
           R"(","filename":"salon.jpg","title":"Mon salon"})";
  }();
  return message;
}

// SetWebUrl returns something truthy on refusal. It has to run before Origin() is read, so that
// the sender carries the origin of the configured URL.
const Web::MessageSender& Sender() {
  static const Web::MessageSender sender = [] {
    if (AR::AppConfig::SetWebUrl("https://boutique.example")) throw std::logic_error("web URL refused");
    return Web::MessageSender{AR::AppConfig::Origin(), true};
  }();
  return sender;
}

void BM_MemcpyMessage(benchmark::State& state) {
  const std::string& message = Message();
  std::vector<char> copy(message.size());
  std::memset(copy.data(), 1, copy.size());  // first touch outside the timing
  for (auto _ : state) {
    std::memcpy(copy.data(), message.data(), message.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_HandleShareImage(benchmark::State& state) {
  const std::string& message = Message();
  const auto& sender = Sender();
  Bench::BenchVm vm;
  for (auto _ : state) {
    AR::NativeBridge::Handle(message, sender);
  }
  // Checked after the loop, untimed. Writes() must match the iteration count, while WrittenBytes()
  // is compared with one image's size however many iterations ran.
  if (vm.WrittenBytes() != ImageBytes || vm.FirstWrittenByte() != 0xFF || vm.Writes() != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("the image did not reach SaveAndShare whole");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

// The peak heap memory of a message's handling, in a run of its own.
void BM_HandleShareImageMemory(benchmark::State& state) {
  const std::string& message = Message();
  const auto& sender = Sender();
  Bench::BenchVm vm;
  std::size_t peak = 0;
  for (auto _ : state) {
    // Opened anew for each message, after the message text and the sender exist, so building them
    // stays outside the measured scope. The largest peak of the run is kept.
    Bench::MemoryCounter::Scope scope;
    AR::NativeBridge::Handle(message, sender);
    peak = std::max(peak, scope.Peak());
  }
  state.counters["peak_extra_MiB"] = static_cast<double>(peak) / 1048576.0;
}

// Cold: one message in a new child process each time.
void BM_HandleShareImageCold(benchmark::State& state) {
  const std::string& message = Message();
  const auto& sender = Sender();
  for (auto _ : state) {
    // Declared outside both lambdas so that the bridge made in the untimed first one is still
    // alive while the second handles the message.
    std::unique_ptr<Bench::BenchVm> vm;
    const double seconds = Bench::ColdRun([&] { vm = std::make_unique<Bench::BenchVm>(); },
                                          [&] { AR::NativeBridge::Handle(message, sender); });
    // A negative time marks a failed run, so it must not reach SetIterationTime.
    if (seconds < 0) {
      state.SkipWithError("the cold message failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

// The cold baseline: in a new child process, the message copied into memory never touched.
void BM_MemcpyMessageCold(benchmark::State& state) {
  const std::string& message = Message();
  for (auto _ : state) {
    const double seconds = Bench::ColdCopy(message.data(), message.size());
    if (seconds < 0) {
      state.SkipWithError("the cold copy failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

// The parts of the message path on their own, to show where the time goes.
void BM_DecodeBase64Only(benchmark::State& state) {
  const std::string& message = Message();
  std::string_view data(message);
  // The 8 skips the characters of "data":" itself. The key is found at offset 23, so the view
  // starts at 31 and the next line ends it at the closing quote, leaving 16,777,216 characters.
  // Nothing is copied: the view points into the static message.
  data = data.substr(data.find("\"data\":\"") + 8);
  data = data.substr(0, data.find('"'));
  for (auto _ : state) {
    auto bytes = Engine::Text::DecodeBase64(data);
    benchmark::DoNotOptimize(bytes.Value().data());
  }
  // Counts only the base64 characters, not the whole message as the other benchmarks do.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_ReadRecordOnly(benchmark::State& state) {
  const std::string& message = Message();
  for (auto _ : state) {
    // The record is destroyed at the end of each iteration, so releasing it is part of the time.
    auto read = Engine::Json::ReadRecord<AR::NativeRequest>(message);
    benchmark::DoNotOptimize(read.Value()->data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyMessage)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HandleShareImage)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HandleShareImageMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
// Manual time reports the seconds measured for the copy alone; otherwise the cost of starting the
// child process would be included.
BENCHMARK(BM_MemcpyMessageCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_HandleShareImageCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_DecodeBase64Only)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReadRecordOnly)->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
