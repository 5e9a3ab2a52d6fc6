#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace kiv::safety::test {

// A chat request with one message, as a client hands it to the redaction layer.
inline nlohmann::json chat(const std::string& text, const std::string& role = "user")
{
    return { { "messages", nlohmann::json::array({ { { "role", role }, { "content", text } } }) } };
}

inline std::string firstContent(const nlohmann::json& request) { return request["messages"][0]["content"].get<std::string>(); }

} // namespace kiv::safety::test
