/*
 * Checks the binary property list codec, and the snapshot file that stores a graph with its float
 * vectors for a later start. HNSWSnapshotFile writes with persist and reads back with tryRestore,
 * which gives nothing when the file is absent, damaged or made for other ids, so that the caller
 * can rebuild. The fixture gives each test its own folder and collects the log lines, as these
 * tell one reason for refusal from another.
 */
#include "KivVectorIndex/BinaryPropertyList.h"
#include "KivVectorIndex/HNSWSnapshotFile.h"

#include "KivBase/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kiv::vectorindex {
namespace {

// Owns a uniquely named temporary directory for as long as it lives and deletes it with its
// contents afterwards.
struct Folder {
    std::string path;
    Folder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string and not
        // a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-hnsw-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder()
    {
        // The overload taking an error code reports failures through it instead of throwing a
        // filesystem error out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Derives the codes from the ids so that graphs are easy to tell apart: id 2 gets the bytes 2 and
// 14, id 3 gets 3 and 21.
std::unique_ptr<HNSWIndex> graphOf(const std::vector<int64_t>& ids)
{
    auto index = HNSWIndex::create(32, 200, 64).value();
    for (int64_t id : ids)
        index->insert(id, RaBitQCode { { static_cast<uint8_t>(id), static_cast<uint8_t>(id * 7) }, 1.0f, 0.125f });
    return index;
}

// Member order matters, since members are built from top to bottom: file takes its path from
// folder, and its log callback appends to lines.
struct HNSWSnapshotFileTest : testing::Test {
    Folder folder;
    std::vector<std::pair<HNSWSnapshotFile::LogLevel, std::string>> lines;
    HNSWSnapshotFile file { HNSWSnapshotFile::pathIn(folder.path), [this](auto level, const std::string& line) { lines.emplace_back(level, line); } };

    // Matches the start of a line, so a test may leave out what follows.
    bool logged(const std::string& text) const
    {
        return std::ranges::any_of(lines, [&](const auto& line) { return line.second.starts_with(text); });
    }

    // Writes an envelope straight to disk, bypassing persist, so that tests can store contents
    // persist would not produce. A failed assertion here ends this helper but not the calling
    // test.
    void writeEnvelope(const PersistedHNSWEnvelope& envelope)
    {
        std::filesystem::create_directories(folder.path + "/memory");
        ASSERT_TRUE(base::writeFileAtomically(file.path(), BinaryPropertyList::encode(envelope.toPlist())));
    }
};

TEST(BinaryPropertyListTest, ValuesSurviveARoundTripAndDamageIsRefused)
{
    // The values cover different encodings: 1 << 40 does not fit in 32 bits, the emoji needs a
    // surrogate pair in UTF-16, and 300 data bytes are too many for the length bits of an object's
    // marker byte.
    PlistValue::Dictionary dictionary {
        { "int", PlistValue { int64_t { -5 } } }, { "big", PlistValue { int64_t { 1 } << 40 } }, { "real", PlistValue { 0.25 } },
        { "yes", PlistValue { true } }, { "text", PlistValue { std::string("Zoë ✓ 😀") } },
        { "data", PlistValue { PlistValue::Data { std::string(300, '\x01') } } }, { "when", PlistValue { PlistValue::Date { 123.5 } } },
    };
    PlistValue::Array many;
    // g++ 12 at -O3 takes the vector's move of each element through every
    // alternative of the variant, not only the one it holds, and warns that
    // the string alternatives may be uninitialised, the same false positive as
    // GCC bug 80635 reports for std::optional.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    for (int64_t i = 0; i < 300; ++i)
        many.push_back(PlistValue { i });
#pragma GCC diagnostic pop
    // With 300 different integers the list holds more than 255 objects, so one-byte object
    // references no longer suffice.
    dictionary["many"] = PlistValue { many };
    PlistValue root { dictionary };

    std::string bytes = BinaryPropertyList::encode(root);
    EXPECT_TRUE(bytes.starts_with("bplist00"));
    auto decoded = BinaryPropertyList::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, root);

    EXPECT_FALSE(BinaryPropertyList::decode("bplist00"));
    // The trailer is found from the end of the file, so losing one byte shifts all its fields.
    EXPECT_FALSE(BinaryPropertyList::decode(bytes.substr(0, bytes.size() - 1)));
    std::string badTop = bytes;
    // Sixteen bytes from the end lies the highest byte of the top object's index. Setting it to
    // 0x7F points far beyond the object table.
    badTop[badTop.size() - 16] = '\x7F';
    EXPECT_FALSE(BinaryPropertyList::decode(badTop));
}

TEST_F(HNSWSnapshotFileTest, SavedGraphRestoresOnlyForTheSameIdSet)
{
    // With no file yet, nothing is restored and nothing is logged, as this is no failure.
    EXPECT_FALSE(file.tryRestore({ 1, 2, 3 }));
    EXPECT_TRUE(lines.empty());

    auto graph = graphOf({ 1, 2, 3 });
    // Id 1 sets the length at two components, so the three components given for id 3 do not fit.
    file.persist(*graph, { { 1, { 1, 0 } }, { 2, { 0, 1 } }, { 3, { 1, 1, 1 } } });
    ASSERT_TRUE(logged("HNSW snapshot saved (0 KB)"));

    auto restored = file.tryRestore({ 1, 2, 3 });
    ASSERT_TRUE(restored);
    // Snapshot equality covers the levels, links and entry point too, so the graph was read back
    // and not built anew.
    EXPECT_EQ(restored->index->snapshot(), graph->snapshot());
    EXPECT_EQ(restored->floatVectors.at(2), (std::vector<float> { 0, 1 }));
    // A vector of another length than the lowest id's travels as zeros.
    EXPECT_EQ(restored->floatVectors.at(3), (std::vector<float> { 0, 0 }));

    // The file holds three ids and four are asked for. One extra id is enough to make it stale.
    EXPECT_FALSE(file.tryRestore({ 1, 2, 3, 4 }));
    EXPECT_TRUE(logged("HNSW snapshot stale (id set mismatch) — rebuilding"));

    file.invalidatePersistence();
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    // The file is already gone, and a second call must still return normally.
    file.invalidatePersistence();
}

TEST_F(HNSWSnapshotFileTest, BadFilesAreRebuiltWithTheirOwnLogLine)
{
    auto graph = graphOf({ 1, 2 });
    PersistedHNSWEnvelope envelope;
    envelope.snapshot = graph->snapshot();
    envelope.floatVectorIds = { 1, 2 };
    envelope.dim = 2;
    // Two ids with two 4-byte floats each need 16 bytes, so 15 is one short.
    envelope.floatVectorBytes = std::string(15, '\0');
    // An empty line means that the refusal must be silent.
    struct Case {
        std::function<void(PersistedHNSWEnvelope&)> change;
        std::optional<std::string> line;
    };
    // The envelope is already too short, so the first case changes nothing. With dim 0 and no
    // bytes the sizes would agree at 0, so a zero dimension needs its own refusal. The version
    // cases keep the short payload yet expect a different outcome, so the size check must not hide
    // them.
    const Case cases[] = {
        { [](auto&) { }, "HNSW snapshot float-vector payload size mismatch — rebuilding" },
        { [](auto& e) { e.dim = 0; e.floatVectorBytes.clear(); }, "HNSW snapshot float-vector payload size mismatch — rebuilding" },
        { [](auto& e) { e.schemaVersion = 2; }, std::nullopt },
        { [](auto& e) { e.snapshot.version = 2; }, "HNSW snapshot incompatible version — rebuilding" },
    };
    for (const auto& c : cases) {
        // Lines left from an earlier case could otherwise satisfy this one.
        lines.clear();
        PersistedHNSWEnvelope changed = envelope;
        c.change(changed);
        writeEnvelope(changed);
        EXPECT_FALSE(file.tryRestore({ 1, 2 }));
        if (c.line)
            EXPECT_TRUE(logged(*c.line)) << *c.line;
        else
            EXPECT_TRUE(lines.empty());
    }

    lines.clear();
    ASSERT_TRUE(base::writeFileAtomically(file.path(), "not a property list"));
    EXPECT_FALSE(file.tryRestore({ 1, 2 }));
    EXPECT_TRUE(logged("HNSW snapshot decode failed — rebuilding"));

    lines.clear();
    // Without float vectors, persist logs no saved line.
    file.persist(*graph, {});
    EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace kiv::vectorindex
