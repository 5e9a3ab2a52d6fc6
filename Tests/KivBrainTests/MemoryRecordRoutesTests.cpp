// The owner's routes over the memory records of memory.db on the running
// program: the newest records and a search, forgetting one by its id, and
// putting it back with the id and creation time it had.

#include "KivBrain/BrainContext.h"
#include "KivMemory/MemoryStore.h"
#include "KivMemory/MemoryStores.h"
#include "KivText/Text.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::brain::test {
namespace {

// Writes records straight into a running brain's store, then lists, searches, deletes and restores
// them over HTTP, checking the store's view against what the routes answer. `write` goes round the
// routes and hands back the exact record it stored, which a later restore is compared with.
// `owner` adds the owner's header to a request; a check that needs it missing calls `running`
// directly. Each test builds its own brain, so the record counts include only what that test
// wrote.
struct RecordBrain {
    RunningBrain running { { .adjust = [](BrainOptions& options) {
        options.tokenVerifier = [](const std::string& token) { return token == ownerToken; };
    } } };

    memory::MemoryStore& store() { return *running.brain->context().memory->stores->records; }

    memory::Memory write(std::string content, double createdAt, std::vector<std::string> tags = {})
    {
        memory::Memory record { .id = Uuid::random(), .content = std::move(content), .createdAt = createdAt, .sourceAgent = "kiv", .tags = std::move(tags) };
        // An EXPECT, since GoogleTest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(store().write(record));
        return record;
    }

    HTTPAnswer owner(std::string_view method, std::string_view target, std::string_view body = {})
    {
        return running.request(method, target, body, ownerHeader);
    }
};

nlohmann::json parsed(const HTTPAnswer& answer)
{
    // With exceptions off, a body that is not JSON becomes a discarded value instead of throwing
    // here.
    return nlohmann::json::parse(answer.body, nullptr, false);
}

TEST(MemoryRecordRoutes, ListNewestFirstSearchAndRefuseCallersWithoutTheToken)
{
    RecordBrain brain;
    // The explicit times, 100 seconds apart and oldest first, fix the order, so the list must be
    // the reverse of the writes.
    brain.write("Ada sails on Sundays", 1'700'000'000);
    brain.write("Grace prefers tea", 1'700'000'100, { "drinks" });
    brain.write("Ada's boat is called Wren", 1'700'000'200);

    auto all = parsed(brain.owner("GET", "/v1/memory/records"));
    ASSERT_EQ(all["records"].size(), 3u) << all.dump();
    EXPECT_EQ(all["records"][0]["content"], "Ada's boat is called Wren");
    EXPECT_EQ(all["records"][2]["content"], "Ada sails on Sundays");
    EXPECT_EQ(all["records"][0]["sourceAgent"], "kiv");

    // Two records match "ada" whatever its case; the limit of 1 keeps the newer.
    auto found = parsed(brain.owner("GET", "/v1/memory/records?q=ada&limit=1"));
    ASSERT_EQ(found["records"].size(), 1u);
    EXPECT_EQ(found["records"][0]["content"], "Ada's boat is called Wren");
    // No content holds this word, so the match can only come from part of the tag "drinks",
    // ignoring case.
    auto byTag = parsed(brain.owner("GET", "/v1/memory/records?q=DRINK"));
    ASSERT_EQ(byTag["records"].size(), 1u);
    EXPECT_EQ(byTag["records"][0]["tags"], nlohmann::json::array({ "drinks" }));

    // The id names no record and `{}` is no valid restore body, so a 403 shows that the caller is
    // checked before either.
    for (auto [method, target] : { std::pair { "GET", "/v1/memory/records" }, { "DELETE", "/v1/memory/records/00000000-0000-0000-0000-000000000001" },
             { "POST", "/v1/memory/records/restore" } })
        EXPECT_EQ(brain.running.request(method, target, "{}").status, 403) << method << " " << target;
}

TEST(MemoryRecordRoutes, AForgottenRecordComesBackWithItsIdAndCreationTimeOnce)
{
    RecordBrain brain;
    // A quarter of a second is exact in binary, so the time can be compared for equality after its
    // round trip.
    auto older = brain.write("Ada sails on Sundays", 1'700'000'000.25, { "hobby", "ada" });
    brain.write("Grace prefers tea", 1'700'000'100);

    auto deleted = brain.owner("DELETE", "/v1/memory/records/" + text::asciiLowercased(older.id.text()));
    ASSERT_EQ(deleted.status, 200) << deleted.raw;
    EXPECT_EQ(brain.owner("DELETE", "/v1/memory/records/" + older.id.text()).status, 404);
    EXPECT_EQ(brain.owner("DELETE", "/v1/memory/records/12").status, 400);
    ASSERT_EQ(parsed(brain.owner("GET", "/v1/memory/records"))["records"].size(), 1u);

    nlohmann::json body { { "id", older.id.text() }, { "content", older.content }, { "createdAt", older.createdAt }, { "sourceAgent", "kiv" },
        { "tags", older.tags } };
    auto restored = brain.owner("POST", "/v1/memory/records/restore", body.dump());
    ASSERT_EQ(restored.status, 200) << restored.raw;
    // The outer layer tells whether the read worked, the inner one whether there is such a record.
    auto back = brain.store().read(older.id);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, older);
    auto list = parsed(brain.owner("GET", "/v1/memory/records"));
    ASSERT_EQ(list["records"].size(), 2u);
    // Its time is 100 seconds before the other's, so it is second; a record stamped anew on
    // restore would come first.
    EXPECT_EQ(list["records"][1]["id"], older.id.text()) << "back at its place in the newest-first order";
    EXPECT_EQ(list["records"][1]["createdAt"].get<double>(), older.createdAt);

    auto again = brain.owner("POST", "/v1/memory/records/restore", body.dump());
    EXPECT_EQ(again.status, 409) << again.raw;
    for (auto bad : { R"({"id":"nope","content":"x","createdAt":1})", R"({"id":"00000000-0000-0000-0000-000000000001","createdAt":1})",
             R"({"id":"00000000-0000-0000-0000-000000000001","content":"x","createdAt":1,"tags":[1]})" })
        EXPECT_EQ(brain.owner("POST", "/v1/memory/records/restore", bad).status, 400) << bad;

    // A creation time the clock cannot hold would be shown wrapped round to 1677 or 2262.
    const std::string unstored = "00000000-0000-0000-0000-000000000002";
    // A signed 64-bit count of nanoseconds ends near 9.22e9 seconds, so 9300000000 is only just
    // too large.
    for (const std::string createdAt : { "1e308", "-1e300", "9300000000", "1e999" }) {
        auto refused = brain.owner("POST", "/v1/memory/records/restore", R"({"id":")" + unstored + R"(","content":"x","createdAt":)" + createdAt + "}");
        EXPECT_EQ(refused.status, 400) << createdAt << refused.raw;
        // 1e999 does not even fit a double, so only its status is checked, not a message naming
        // the field.
        if (createdAt != "1e999") {
            EXPECT_NE(refused.body.find(R"(Field \"createdAt\" holds)"), std::string::npos) << refused.body;
        }
    }
    auto none = brain.store().read(*Uuid::parse(unstored));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

} // namespace
} // namespace kiv::brain::test
