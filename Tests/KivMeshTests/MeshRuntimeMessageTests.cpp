// The link and ping messages as they go on the wire, and the activity and
// ping logs' bounds.

#include "KivBase/Json.h"
#include "KivMesh/Runtime/MeshActivityLog.h"
#include "KivMesh/Runtime/MeshLinkMessages.h"

#include <gtest/gtest.h>

namespace kiv::mesh {
namespace {

TEST(MeshLinkMessages, DatesCountFrom2001AndEachRecordKeepsItsOwnKeys)
{
    // Unix time 978307200 is the start of 2001 in UTC, so 978307260 lies 60 seconds after it and
    // goes out as the bare number 60.
    MeshLinkRequest request { "link-request", "7F0C", "Sam's laptop", MeshDate::fromUnixSeconds(978307260.0) };
    auto encoded = request.encode().value();
    EXPECT_NE(encoded.find(R"("sent_at":60)"), std::string::npos) << encoded;
    EXPECT_EQ(MeshLinkRequest::decode(encoded).value(), request);

    // With no reason set, the key is left out of the text altogether; on the way in, an explicit
    // null reads as no reason too.
    MeshLinkReject reject { "link-reject", "7F0C", { 1.5 }, std::nullopt };
    EXPECT_EQ(reject.encode().value().find("reason"), std::string::npos);
    EXPECT_EQ(MeshLinkReject::decode(R"({"kind":"link-reject","request_id":"7F0C","rejected_at":1.5,"reason":null})").value().reason, std::nullopt);

    struct Case {
        const char* payload;
        bool decodes;
    };
    // A ping spells its date key sentAt, while a link request uses sent_at. An unknown key is
    // ignored, but the other spelling, a negative sequence or a date written as text makes the
    // whole decode fail.
    const Case pings[] = {
        { R"({"kind":"ping","id":"A","sequence":1,"sentAt":2.5,"body":"hello","extra":true})", true },
        { R"({"kind":"ping","id":"A","sequence":1,"sent_at":2.5,"body":"hello"})", false },
        { R"({"kind":"ping","id":"A","sequence":-1,"sentAt":2.5,"body":"hello"})", false },
        { R"({"kind":"ping","id":"A","sequence":1,"sentAt":"2001-01-01T00:00:02Z","body":"hello"})", false },
    };
    for (const auto& item : pings)
        EXPECT_EQ(MeshPingMessage::decode(item.payload).has_value(), item.decodes) << item.payload;
    // A number in quotes is not taken for a number.
    EXPECT_FALSE(MeshLinkRequest::decode(R"({"kind":"link-request","id":"A","sender_label":"x","sent_at":"60"})"));
    EXPECT_FALSE(MeshLinkRequest::decode(R"({"kind":"link-request","id":"A","sent_at":60})"));
}

TEST(MeshActivityLog, TheLogsKeepTheirNewest200)
{
    MeshActivityLog activity;
    MeshPingLog pings;
    // One entry more than the bound, so index 0 must fall out. Events are listed newest first,
    // which leaves 200 at the front and 1 at the back.
    for (int index = 0; index < 201; ++index) {
        activity.record(MeshActivityLog::EventKind::connection, std::nullopt, std::nullopt, "event " + std::to_string(index));
        pings.append({ std::to_string(index), "abc", PingLogEntry::Direction::received, "ping " + std::to_string(index), {}, std::nullopt });
    }
    auto events = activity.events();
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(events.front().message, "event 200");
    EXPECT_EQ(events.back().message, "event 1");
    ASSERT_EQ(pings.entries().size(), 200u);
    EXPECT_EQ(pings.entries().back().body, "ping 1");

    EXPECT_EQ(MeshActivityLog::kindFromRaw("linkAccepted"), MeshActivityLog::EventKind::linkAccepted);
    // Raw names must match letter for letter, case included.
    EXPECT_EQ(MeshActivityLog::kindFromRaw("linkaccepted"), std::nullopt);
    // Sequences are counted per node id exactly as given.
    EXPECT_EQ(pings.takeSequence("ABC"), 1u);
    // The 201 entries logged above under "abc" did not move its counter: only takeSequence does,
    // so this is still the first number.
    EXPECT_EQ(pings.takeSequence("abc"), 1u);
    EXPECT_EQ(pings.takeSequence("ABC"), 2u);
}

} // namespace
} // namespace kiv::mesh
