/*
 * Applies the entry rules of the Security section's lists. addEntry trims the typed text, checks
 * it as its list demands and hands back either a longer list or the old one with a reason;
 * removeEntry is its counterpart. Both work on a copy of the list, so storing the result is left
 * to the caller.
 */
#include "KivSettingsCore/SecurityLists.h"

#include "KivText/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kiv::settings {

namespace {

bool isHostName(std::string_view host)
{
    // In brackets only the characters of an IPv6 address are checked, not its structure. The size
    // test refuses a bare "[]".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto address = host.substr(1, host.size() - 2);
        return std::all_of(address.begin(), address.end(), [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    }
    return !host.empty() && host.front() != '.' && host.front() != '-'
        && std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

bool isPortNumber(std::string_view port)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Parsing into an unsigned value refuses a sign, and the end check refuses trailing text such
    // as "80/". The length limit also stops zero padding such as "000080".
    return !port.empty() && port.size() <= 5 && error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

bool isListed(const std::vector<std::string>& entries, std::string_view text)
{
    return std::find(entries.begin(), entries.end(), text) != entries.end();
}

} // namespace

bool isOrigin(std::string_view text)
{
    std::string_view rest;
    for (std::string_view scheme : { std::string_view("http://"), std::string_view("https://") })
        if (text.starts_with(scheme))
            rest = text.substr(scheme.size());
    if (rest.empty())
        return false;
    // An IPv6 literal holds colons of its own; the port follows its bracket.
    auto portColon = rest.starts_with('[') ? rest.find(':', rest.find(']')) : rest.find(':');
    // For "[::1]:8080" the search starts at the bracket and splits off 8080. With no closing
    // bracket nothing is found, and isHostName then refuses the opening one.
    if (portColon == std::string_view::npos)
        return isHostName(rest);
    return isHostName(rest.substr(0, portColon)) && isPortNumber(rest.substr(portColon + 1));
}

ListAddition addEntry(SecurityList list, std::vector<std::string> entries, std::string_view typed)
{
    std::string entry(text::trimmed(typed, text::kASCIIWhitespace));
    if (entry.empty())
        return { .entries = std::move(entries), .refusal = {}, .nothingTyped = true };
    switch (list) {
    case SecurityList::sandboxPaths:
        if (!entry.starts_with('/'))
            return { .entries = std::move(entries), .refusal = std::string(kPathForm), .nothingTyped = false };
        entries.push_back(std::move(entry));
        break;
    case SecurityList::corsOrigins:
        if (!isOrigin(entry))
            return { .entries = std::move(entries), .refusal = std::string(kOriginForm), .nothingTyped = false };
        // A well-formed origin shares the duplicate check with commands. That check compares exact
        // text, so two spellings that differ in case are two entries.
        [[fallthrough]];
    case SecurityList::allowedCommands:
        if (!isListed(entries, entry))
            entries.push_back(std::move(entry));
        break;
    }
    return { .entries = std::move(entries), .refusal = {}, .nothingTyped = false };
}

std::vector<std::string> removeEntry(std::vector<std::string> entries, std::string_view entry)
{
    std::erase(entries, entry);
    return entries;
}

} // namespace kiv::settings
