// The project index reading a 500 KB one-line minified JavaScript bundle (the
// goal: well under 2 s, as a code tool call waits for the scan), and a plain
// tree of 1,000 small files for comparison.
#include "KivShell/ProjectIndexer.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kiv::shell::ProjectIndexer;

std::string minifiedBundle()
{
    std::string line = "import a from 'b';";
    while (line.size() < 499000) {
        const std::string number = std::to_string(line.size());
        line.append("var import_").append(number).append("=require(x)+from;function f").append(number).append("(){}");
    }
    return line;
}

void scan(benchmark::State& state, const kiv::test::TempDir& tree)
{
    for (auto _ : state) {
        // A new indexer scans afresh; a scanned root is not scanned again.
        ProjectIndexer indexer({});
        indexer.ensureIndexed(tree.path());
    }
}

void minifiedBundleScan(benchmark::State& state)
{
    kiv::test::TempDir tree;
    std::ofstream(tree.file("bundle.min.js")) << minifiedBundle();
    scan(state, tree);
}

void smallFilesScan(benchmark::State& state)
{
    kiv::test::TempDir tree;
    for (int index = 0; index < 1000; ++index)
        std::ofstream(tree.file(std::string("f").append(std::to_string(index)).append(".py"))) << "import os\n\ndef handler" << index << "():\n    return 1\n";
    scan(state, tree);
}

} // namespace

BENCHMARK(minifiedBundleScan)->Unit(benchmark::kMillisecond);
BENCHMARK(smallFilesScan)->Unit(benchmark::kMillisecond);
