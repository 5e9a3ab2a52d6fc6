#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// Where a section keeps whether it is open: this prefix and the section id.
inline constexpr std::string_view kSectionKeyPrefix = "kiv.settings.section.";

// One collapsible section of the Settings page.
struct SettingsEntry {
    std::string id;
    std::string title;
    std::string icon;
    // The stored open state's key, and the state while the key is absent.
    std::string storageKey;
    bool defaultExpanded { false };
    // Extra search words, lower case: what the section is about beyond the
    // words its rows show.
    std::vector<std::string> keywords;
    // The QML file of its body, beside the Settings page's own.
    std::string view;
};

// The texts a section's rows show, by section id.
using SectionRowTexts = std::map<std::string, std::vector<std::string>>;

// The 23 sections in the order they are written.
const std::vector<SettingsEntry>& allEntries();

// By title, locale-aware and case-insensitive; equal titles keep table order.
std::vector<SettingsEntry> sortedEntries();

// The sorted entries whose lower-cased title, one of whose keywords, or one
// of whose rows' texts holds the query trimmed and lower-cased as one
// substring (a query of two words is not split). A query that trims to
// nothing keeps every entry.
std::vector<SettingsEntry> filteredEntries(std::string_view query, const SectionRowTexts& rows = {});

// What the page says when nothing matches: the query as typed, untrimmed.
std::string noMatchMessage(std::string_view query);
inline constexpr std::string_view kNoMatchHint = "Try a category name (Mesh, Voice, Messaging) or a keyword (pairing, keys, theme).";

} // namespace kiv::settings
