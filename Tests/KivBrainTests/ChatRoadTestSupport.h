/*
 * Turns chat event output back into JSON for tests to check, either from one received stream of
 * text or from the separate sends made to a recording connection. The connection stores raw bytes
 * under a lock and decodes them anew on each read, so a reader sees what had been sent by the time
 * it took the lock.
 */
#pragma once

#include "CapturedBrainLog.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::test {

using namespace chat;

// The JSON objects of the complete "data:" events of a received stream.
inline std::vector<nlohmann::json> dataEvents(std::string_view stream)
{
    std::vector<nlohmann::json> events;
    std::size_t at = 0;
    while ((at = stream.find("data: ", at)) != std::string_view::npos) {
        auto end = stream.find("\n\n", at);
        // An event still missing its blank line is dropped, so a stream cut off mid-event yields
        // just the events before it.
        if (end == std::string_view::npos)
            break;
        events.push_back(nlohmann::json::parse(stream.substr(at + 6, end - at - 6)));
        at = end + 2;
    }
    return events;
}

// A chat connection that keeps every send, to read the turn's events back.
class RecordingConnection final : public ChatConnection {
public:
    void send(std::string bytes) override
    {
        std::lock_guard lock(m_mutex);
        m_sends.push_back(std::move(bytes));
    }

    // Every event frame, decoded; comments are skipped.
    std::vector<nlohmann::json> events() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<nlohmann::json> events;
        for (const std::string& frame : m_sends) {
            constexpr std::string_view prefix = "data: ";
            // A send counts only as one whole event: "data: {}\n\n" is 10 bytes, and the 2 left
            // after the 6-byte prefix and the two newlines are parsed. Two events in one send
            // would make the parse throw.
            if (frame.rfind(prefix, 0) != 0 || frame.size() < prefix.size() + 2 || frame.substr(frame.size() - 2) != "\n\n")
                continue;
            events.push_back(nlohmann::json::parse(frame.substr(prefix.size(), frame.size() - prefix.size() - 2)));
        }
        return events;
    }

    std::vector<std::string> types() const
    {
        std::vector<std::string> types;
        // Takes no lock here, since events() locks the non-recursive mutex itself and returns a
        // copy.
        for (const nlohmann::json& event : events())
            types.push_back(event.at("type").get<std::string>());
        return types;
    }

    std::string tokenText() const
    {
        std::string text;
        for (const nlohmann::json& event : events()) {
            if (event.at("type") == "token")
                text += event.at("text").get<std::string>();
        }
        return text;
    }

    nlohmann::json last(std::string_view type) const
    {
        // Stays a null JSON value when no event has the type; otherwise later matches overwrite
        // earlier ones.
        nlohmann::json found;
        for (const nlohmann::json& event : events()) {
            if (event.at("type") == type)
                found = event;
        }
        return found;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_sends;
};

} // namespace kiv::brain::test
