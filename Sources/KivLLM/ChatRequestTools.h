#pragma once

#include "KivBase/NlohmannJson.h"

#include <vector>

namespace kiv::llm {

// How a chat request body treats tools: an explicit list, the server's
// default, or no tools at all.
class ChatRequestTools {
public:
    enum class Kind {
        explicitList, // "tools" is set to the given list
        automatic, // the body is left as it is, "tools" included
        none, // "tools" is set to the empty list
    };

    static ChatRequestTools explicitList(std::vector<nlohmann::json> tools);
    static ChatRequestTools automatic();
    static ChatRequestTools none();

    Kind kind() const { return m_kind; }
    const std::vector<nlohmann::json>& tools() const { return m_tools; }

    void apply(nlohmann::json::object_t& body) const;

private:
    ChatRequestTools(Kind kind, std::vector<nlohmann::json> tools);

    Kind m_kind;
    std::vector<nlohmann::json> m_tools;
};

} // namespace kiv::llm
