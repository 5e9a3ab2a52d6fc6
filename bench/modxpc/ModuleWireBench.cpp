// Frame encode and decode of an `invoke` whose 6 MB payload, after Base64,
// brings the body close to the 8 MiB cap: the largest message a module
// channel call can carry. The round trip's goal is under 30 ms; the last
// line is its reference in the same run. Release build:
//   ninja -C build/release kiv-modxpc-bench
//   taskset -c 3 build/release/bench/modxpc/kiv-modxpc-bench --benchmark_repetitions=5

#include "KivBase/Base64.h"
#include "KivBase/NlohmannJson.h"
#include "KivModXPC/Frame.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kiv::modxpc;

constexpr std::size_t kPayloadBytes = 6 * 1000 * 1000;

ParentToChild largeInvoke()
{
    std::string payload(kPayloadBytes, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 131 + 7);
    return { ParentToChild::Invoke { 42, "render", std::move(payload) } };
}

void encodeLargeInvoke(benchmark::State& state)
{
    auto message = largeInvoke();
    for (auto _ : state) {
        auto frame = Frame::encode(message);
        if (!frame)
            state.SkipWithError(frame.error().description().c_str());
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadBytes));
}

void decodeLargeInvoke(benchmark::State& state)
{
    auto frame = *Frame::encode(largeInvoke());
    std::string_view body = std::string_view(frame).substr(4);
    for (auto _ : state) {
        auto message = Frame::decode<ParentToChild>(body);
        if (!message)
            state.SkipWithError(message.error().description().c_str());
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadBytes));
}

// The whole round trip, the figure the goal (under 30 ms) is about.
void roundTripLargeInvoke(benchmark::State& state)
{
    auto message = largeInvoke();
    for (auto _ : state) {
        auto frame = Frame::encode(message);
        if (!frame) {
            state.SkipWithError(frame.error().description().c_str());
            break;
        }
        auto decoded = Frame::decode<ParentToChild>(std::string_view(*frame).substr(4));
        if (!decoded)
            state.SkipWithError(decoded.error().description().c_str());
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadBytes));
}

// The reference beside it: the same body carried the plain way, the Base64
// text placed in the JSON value and the JSON library writing and reading it
// whole, as frames were carried before.
void roundTripThroughTheJsonLibrary(benchmark::State& state)
{
    auto message = largeInvoke();
    const auto& invoke = std::get<ParentToChild::Invoke>(message.value);
    for (auto _ : state) {
        nlohmann::json body { { "invoke", { { "reqId", invoke.reqId }, { "channel", invoke.channel }, { "payload", kiv::base::base64Encode(invoke.payload) } } } };
        const std::string text = body.dump();
        auto parsed = nlohmann::json::parse(text);
        auto payload = kiv::base::base64Decode(parsed["invoke"]["payload"].get_ref<const std::string&>());
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadBytes));
}

} // namespace

BENCHMARK(encodeLargeInvoke)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeLargeInvoke)->Unit(benchmark::kMillisecond);
BENCHMARK(roundTripLargeInvoke)->Unit(benchmark::kMillisecond);
BENCHMARK(roundTripThroughTheJsonLibrary)->Unit(benchmark::kMillisecond);
