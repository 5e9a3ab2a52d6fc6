/*
 * Times the voice catalog's choices() on a temporary folder in two cases: left untouched between
 * calls, and given a new modification time before each call. Folder and catalog are made before
 * the timed loop in both.
 */
#include "KivSettingsCore/VoiceChoices.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kFiles = 500;

// Half voices, half their sidecar files.
std::string voicesFolder(const kiv::test::TempDir& home)
{
    auto folder = home.path() + "/voices";
    (void)kiv::base::createDirectories(folder);
    for (int index = 0; index < kFiles / 2; ++index) {
        auto name = folder + "/voice" + std::to_string(index);
        (void)kiv::base::writeFileAtomically(name + "_piper.onnx", "model");
        (void)kiv::base::writeFileAtomically(name + "_piper.onnx.json", "{}");
    }
    return folder;
}

void redrawOfAnUnchangedFolder(benchmark::State& state)
{
    kiv::test::TempDir home;
    kiv::settings::PiperVoiceCatalog catalog(voicesFolder(home));
    // Asked once untimed, so the first call's cost stays out of the loop.
    benchmark::DoNotOptimize(catalog.choices());
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog.choices().size());
}
BENCHMARK(redrawOfAnUnchangedFolder)->Unit(benchmark::kMicrosecond);

void listingOfAChangedFolder(benchmark::State& state)
{
    kiv::test::TempDir home;
    auto folder = voicesFolder(home);
    kiv::settings::PiperVoiceCatalog catalog(folder);
    auto stamp = std::filesystem::last_write_time(folder);
    for (auto _ : state) {
        // Steps a kept stamp instead of reading the clock, so each round's folder time differs
        // from the last by a full second even when rounds take microseconds. Setting the time is
        // part of the measured round.
        stamp += std::chrono::seconds(1);
        std::filesystem::last_write_time(folder, stamp);
        benchmark::DoNotOptimize(catalog.choices().size());
    }
}
BENCHMARK(listingOfAChangedFolder)->Unit(benchmark::kMicrosecond);

} // namespace
