/*
 * Writes the tool choice into a request body under "tools", replacing what was there, or leaves
 * the body untouched.
 */
#include "KivLLM/ChatRequestTools.h"

namespace kiv::llm {

ChatRequestTools::ChatRequestTools(Kind kind, std::vector<nlohmann::json> tools)
    : m_kind(kind)
    , m_tools(std::move(tools))
{
}

ChatRequestTools ChatRequestTools::explicitList(std::vector<nlohmann::json> tools)
{
    return ChatRequestTools(Kind::explicitList, std::move(tools));
}

ChatRequestTools ChatRequestTools::automatic()
{
    return ChatRequestTools(Kind::automatic, {});
}

ChatRequestTools ChatRequestTools::none()
{
    return ChatRequestTools(Kind::none, {});
}

void ChatRequestTools::apply(nlohmann::json::object_t& body) const
{
    switch (m_kind) {
    case Kind::explicitList:
        body["tools"] = nlohmann::json(m_tools);
        return;
    case Kind::automatic:
        return;
    case Kind::none:
        // The empty array is written out because a missing key would read as the automatic kind;
        // an explicit empty list gives the same body.
        body["tools"] = nlohmann::json::array();
        return;
    }
}

} // namespace kiv::llm
