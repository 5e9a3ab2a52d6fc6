// A paired phone syncing its chat with a "Kiv" program over the pairing TLS
// port while another program (the sqlite3 shell, as any SQLite browser a
// person opens) holds conversation.db: the push is refused with the file and
// what to do, and sent again once the file is free it stores its turns once.

#include "CompanionPairing.h"
#include "KivProgram.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TLSTestClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace kiv {
namespace {

using companion::answerOf;
using companion::jsonRequest;
using nlohmann::json;

constexpr std::string_view tlsLine = "Pairing TLS port ";
// Where the phone calls from: the pairing listener counts attempts per address.
constexpr std::string_view phoneAddress = "127.0.0.2";

std::uint16_t tlsPortOf(RunningProgram& program)
{
    std::lock_guard lock(program.linesMutex);
    for (const auto& line : program.lines)
        if (auto at = line.find(tlsLine); at != std::string::npos)
            return static_cast<std::uint16_t>(std::atoi(line.c_str() + at + tlsLine.size()));
    return 0;
}

TEST(PhoneSyncProgram, APushWhileAnotherProgramHoldsConversationDbSaysCloseItThereAndIsStoredOnceWhenSentAgain)
{
    test::TempDir shared;
    const auto discovery = shared.path() + "/discovery";
    std::filesystem::create_directories(discovery);
    const auto keyFile = shared.file("attestation.key");
    std::ofstream(keyFile) << companion::attestationKey << "\n";
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_MESH_DISCOVERY_DIR", discovery }, { "KIV_PAIRING_ATTESTATION_KEY_FILE", keyFile } },
        { std::string(tlsLine) }, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(tlsLine)));
    const auto gateway = static_cast<std::uint16_t>(program.port.get());
    const auto tls = tlsPortOf(program);
    ASSERT_NE(tls, 0);

    auto code = answerOf(test::roundTrip(gateway, jsonRequest("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", gateway } })));
    ASSERT_EQ(code["status"], "HTTP/1.1 200 OK") << code;
    auto paired = answerOf(test::tlsRoundTrip(tls,
        jsonRequest("POST", "/pair", { { "code", code["code"] }, { "deviceName", "Pixel of Ada" } }, companion::attestationHeaders()), phoneAddress));
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    const auto token = "Authorization: Bearer " + paired["token"].get<std::string>() + "\r\n";
    const auto phone = [&](std::string_view target, const json& body) { return answerOf(test::tlsRoundTrip(tls, jsonRequest("POST", target, body, token), phoneAddress)); };

    // The phone makes the conversation, then pushes its turns as it sends them.
    const std::string session = "8C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E";
    auto made = phone("/v1/sync/conversation", { { "id", session }, { "title", "Dinner on Saturday" }, { "started_at", "2026-12-28T19:00:00.000Z" } });
    ASSERT_EQ(made["status"], "HTTP/1.1 200 OK") << made;
    const json push { { "messages",
        json::array({ { { "id", "9D2E3F40-5B6C-4D7E-9F80-A12B3C4D5E6F" }, { "role", "user" }, { "content", "Which wine goes with the lamb?" },
                          { "session_id", session }, { "timestamp", "2026-12-28T19:01:00.000Z" }, { "surface", "phone" } },
            { { "id", "AE3F4051-6C7D-4E8F-A091-B23C4D5E6F70" }, { "role", "assistant" }, { "content", "A Rioja Reserva, or a Côtes du Rhône." },
                { "session_id", session }, { "timestamp", "2026-12-28T19:01:05.000Z" }, { "surface", "phone" }, { "agent_id", "kiv" } } }) } };

    const auto database = program.home.path() + "/kiv/conversation.db";
    test::SQLiteShellLock shell(database);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    auto refused = phone("/v1/sync/messages", push);
    ASSERT_TRUE(shell.release());
    EXPECT_EQ(refused["status"], "HTTP/1.1 503 Service Unavailable") << refused;
    EXPECT_THAT(refused.value("error", ""), testing::HasSubstr("another program holds …/conversation.db; close it there and try again")) << refused;
    EXPECT_EQ(refused.value("fix", ""), "close it there and try again") << refused;
    EXPECT_EQ(test::readWithSQLiteShell(database, "SELECT COUNT(*) FROM turns;"), "0\n");

    // Sent again once the file is free (after the phone's push window), and
    // once more: the turns are stored once.
    const auto pushAllowed = [&] {
        const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
        auto answer = phone("/v1/sync/messages", push);
        while (answer["status"] == "HTTP/1.1 429 Too Many Requests" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            answer = phone("/v1/sync/messages", push);
        }
        return answer;
    };
    auto stored = pushAllowed();
    ASSERT_EQ(stored["status"], "HTTP/1.1 200 OK") << stored;
    EXPECT_EQ(stored["accepted"], 2) << stored;
    auto again = pushAllowed();
    EXPECT_EQ(again["duplicates"], 2) << again;
    EXPECT_EQ(again["accepted"], 0) << again;
    EXPECT_EQ(test::readWithSQLiteShell(database, "SELECT role, content FROM turns WHERE conversation_id = '" + session + "' ORDER BY created_at;"),
        "user|Which wine goes with the lamb?\nassistant|A Rioja Reserva, or a Côtes du Rhône.\n");
    program.stop();
    EXPECT_TRUE(program.exitedCleanly);
}

} // namespace
} // namespace kiv
