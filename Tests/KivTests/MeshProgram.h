#pragma once

// Asking a running "Kiv" program's mesh routes, for the tests that run
// several programs as mesh nodes.

#include "KivProgram.h"
#include "KivBase/Base64.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::meshprogram {

inline constexpr auto patience = programHangGuard;

inline bool within(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Answer {
    std::string status;
    nlohmann::json body;
};

inline Answer ask(RunningProgram& program, std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
{
    const auto text = body.is_null() ? std::string() : body.dump();
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method != "GET")
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
    auto raw = test::roundTrip(static_cast<std::uint16_t>(program.port.get()), request + "\r\n" + text);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

// The peer's answer as the owner's request route returns it: its status and
// decoded body, or the route's own status line when the peer gave none.
struct PeerAnswer {
    int status { 0 };
    std::string body;
    std::string routeStatus;
};

inline PeerAnswer askPeer(RunningProgram& from, const std::string& to, std::string_view path, double timeout = 30)
{
    auto answer = ask(from, "POST", "/v1/mesh/peers/" + to + "/request", { { "method", "GET" }, { "path", path }, { "timeout", timeout } });
    if (answer.status != "HTTP/1.1 200 OK")
        return { 0, answer.body.is_object() ? answer.body.value("error", "") : "", answer.status };
    return { answer.body.value("status", 0), base::base64Decode(answer.body.value("body_base64", "")).value_or(""), answer.status };
}

inline std::optional<nlohmann::json> peerRow(RunningProgram& program, const std::string& id)
{
    auto peers = ask(program, "GET", "/v1/mesh/peers").body;
    if (!peers.is_object())
        return std::nullopt;
    for (const auto& row : peers["peers"])
        if (row.value("id", "") == id)
            return row;
    return std::nullopt;
}

inline bool trustedSameOwner(RunningProgram& program, const std::string& id)
{
    auto row = peerRow(program, id);
    return row && row->value("trusted", false) && row->value("same_owner", false);
}

inline std::string meshField(RunningProgram& program, const char* key)
{
    auto status = ask(program, "GET", "/v1/mesh/status").body;
    if (!status.is_object() || !status.contains(key))
        return {};
    return status[key].is_string() ? status[key].get<std::string>() : status[key].dump();
}

} // namespace kiv::meshprogram
