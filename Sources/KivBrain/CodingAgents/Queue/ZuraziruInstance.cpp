/*
 * Holds the checks and text forms for instances: strategy names both ways, which hosts and pane
 * ids are accepted, and the base URL of an endpoint. The host check works on the text alone and
 * looks up no names.
 */
#include "KivBrain/CodingAgents/Queue/ZuraziruInstance.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::brain {

namespace {

constexpr std::array strategyNames {
    std::pair { ZuraziruRoutingStrategy::roundRobin, std::string_view("round_robin") },
    std::pair { ZuraziruRoutingStrategy::leastBusy, std::string_view("least_busy") },
    std::pair { ZuraziruRoutingStrategy::taskType, std::string_view("task_type") },
};

constexpr std::size_t maxPaneNameBytes = 64;

bool isLoopbackOrTailnet(const boost::asio::ip::address_v4& address)
{
    auto bytes = address.to_bytes();
    bool tailnet = bytes[0] == 100 && (bytes[1] & 0xC0) == 64;
    return address.is_loopback() || tailnet;
}

} // namespace

std::string_view rawText(ZuraziruRoutingStrategy strategy)
{
    for (const auto& [value, name] : strategyNames) {
        if (value == strategy)
            return name;
    }
    return "round_robin";
}

std::optional<ZuraziruRoutingStrategy> routingStrategyNamed(std::string_view raw)
{
    for (const auto& [value, name] : strategyNames) {
        if (name == raw)
            return value;
    }
    return std::nullopt;
}

bool isAllowedInstanceHost(std::string_view host)
{
    if (text::asciiLowercased(host) == "localhost")
        return true;
    boost::system::error_code error;
    // Only address literals parse, so any host name other than localhost ends here as refused.
    auto address = boost::asio::ip::make_address(std::string(host), error);
    if (error)
        return false;
    if (address.is_v4())
        return isLoopbackOrTailnet(address.to_v4());
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return isLoopbackOrTailnet(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    return v6.is_loopback();
}

bool isValidTmuxPane(std::string_view pane)
{
    // One leading sigil is allowed and doesn't count towards the 64 bytes. "%" alone is refused as
    // empty, and "%%3" for its second sign.
    if (!pane.empty() && (pane.front() == '%' || pane.front() == '$' || pane.front() == '@'))
        pane.remove_prefix(1);
    if (pane.empty() || pane.size() > maxPaneNameBytes)
        return false;
    return std::all_of(pane.begin(), pane.end(), [](char c) {
        bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        return letterOrDigit || c == '_' || c == '.' || c == ':' || c == '-';
    });
}

std::string instanceBaseURL(const ZuraziruInstance& instance)
{
    if (instance.host.find(':') == std::string::npos)
        return fmt::format("http://{}:{}", instance.host, instance.port);
    return fmt::format("http://[{}]:{}", instance.host, instance.port);
}

} // namespace kiv::brain
