/*
 * Times a full save of a thousand quick notes: each round encodes the same data and writes it over
 * one path in a temporary home. The notes are built before the loop, so their cost stays out of
 * the figure.
 */
#include "KivBase/Files.h"
#include "KivBase/Uuid.h"
#include "KivQuickNotesCore/QuickNotesFile.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kiv::quicknotes;

// A thousand notes of a few lines each, a third of them filed in ten folders.
QuickNotesData thousandNotes()
{
    QuickNotesData data;
    for (int folder = 0; folder < 10; ++folder)
        data.folders.push_back({ kiv::Uuid::random().text(), "Folder " + std::to_string(folder) });
    auto now = std::chrono::system_clock::now();
    for (int at = 0; at < 1000; ++at) {
        QuickNote note { .id = kiv::Uuid::random().text(), .title = "Note " + std::to_string(at), .body = std::string(400, 'x') + "\nsecond line/with a slash",
            .folderID = {}, .createdAt = now, .updatedAt = now, .isPinned = at % 7 == 0 };
        // Files notes 0, 3, 6 up to 999. As 3 and 10 share no factor, every folder gets some: note
        // 12 goes to folder 2, note 27 to folder 7.
        if (at % 3 == 0)
            note.folderID = data.folders[static_cast<std::size_t>(at % 10)].id;
        data.notes.push_back(std::move(note));
    }
    return data;
}

void saveThousandNotes(benchmark::State& state)
{
    kiv::test::TempDir home;
    const auto data = thousandNotes();
    const auto path = home.path() + "/quick-notes.json";
    for (auto _ : state) {
        auto bytes = encodeQuickNotes(data);
        // A failed encoding ends the test early, so *bytes is read only when it holds a value.
        if (!bytes || !kiv::base::writeFileAtomically(path, *bytes, 0600)) {
            state.SkipWithError("the save failed");
            break;
        }
        benchmark::DoNotOptimize(bytes->size());
    }
}
BENCHMARK(saveThousandNotes)->Unit(benchmark::kMillisecond);

} // namespace
