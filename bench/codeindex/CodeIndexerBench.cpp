// A refresh of a generated tree of 10,000 source files (a tenth of them
// Swift, with declarations): cold, into an empty index, and warm, over an
// index of the unchanged tree, which must read no file ("updated" 0).
#include "KivCodeIndex/CodeIndexer.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using kiv::codeindex::CodeIndexer;
using kiv::codeindex::CodeIndexStore;

// Together they set the tree's size: 100 * 100 = 10,000 files.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// The index goes into the type's name, so no two files declare the same struct.
std::string swiftSource(int index)
{
    std::string text = "import Foundation\n\n";
    text.append("public struct Model").append(std::to_string(index)).append(" {\n");
    text.append("    func load() {}\n    func save() {}\n}\n\n");
    text.append("extension Model").append(std::to_string(index)).append(": Codable {}\n");
    return text;
}

// Built on the first call and kept in a static, so both benchmarks refresh the same files and the
// tree is written once per run.
const kiv::test::TempDir& generatedTree()
{
    static const auto tree = [] {
        auto made = std::make_unique<kiv::test::TempDir>();
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string directory = made->file("Sources/Module" + std::to_string(folder));
            std::filesystem::create_directories(directory);
            for (int index = 0; index < kFilesPerFolder; ++index) {
                const int number = folder * kFilesPerFolder + index;
                // Indexes 0, 10, up to 90 become Swift, ten per folder: folder 3, index 20 is
                // number 320, Sources/Module3/Model320.swift. Each temporary stream closes at the
                // end of its statement, so the file is complete before a refresh reads it.
                if (index % 10 == 0)
                    std::ofstream(directory + "/Model" + std::to_string(number) + ".swift") << swiftSource(number);
                else
                    std::ofstream(directory + "/part" + std::to_string(number) + ".ts") << "export const value = " << number << ";\n";
            }
        }
        return made;
    }();
    return *tree;
}

void report(benchmark::State& state, const CodeIndexer::RefreshResult& result)
{
    // Assigned, not added up: the counters end with the last iteration's figures.
    state.counters["scanned"] = result.scanned;
    state.counters["updated"] = result.updated;
    state.counters["symbols"] = static_cast<double>(result.totalSymbols);
}

void coldRefresh(benchmark::State& state)
{
    const auto& tree = generatedTree();
    for (auto _ : state) {
        state.PauseTiming();
        // A new directory and store per iteration keep the refresh cold. The store is declared
        // second so that it is destroyed before the directory that holds its file.
        kiv::test::TempDir data;
        CodeIndexStore store(data.file("index.sqlite"));
        store.initializeIfNeeded();
        state.ResumeTiming();
        report(state, CodeIndexer::refresh(tree.path(), store, CodeIndexer::Options::standard()));
    }
}

void warmRefresh(benchmark::State& state)
{
    const auto& tree = generatedTree();
    kiv::test::TempDir data;
    CodeIndexStore store(data.file("index.sqlite"));
    // Fills the index before the loop, untimed, so even the first timed refresh is a warm one.
    CodeIndexer::refresh(tree.path(), store, CodeIndexer::Options::standard());
    for (auto _ : state)
        report(state, CodeIndexer::refresh(tree.path(), store, CodeIndexer::Options::standard()));
}

} // namespace

BENCHMARK(coldRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(warmRefresh)->Unit(benchmark::kMillisecond);
