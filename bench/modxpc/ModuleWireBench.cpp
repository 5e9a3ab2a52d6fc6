// Frame encode and decode of an `invoke` whose 6 MB payload, after Base64,
// brings the body close to the 8 MiB cap: the largest message a module
// channel call can carry.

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

} // namespace

BENCHMARK(encodeLargeInvoke)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeLargeInvoke)->Unit(benchmark::kMillisecond);
