#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::appkit {

// One card of a saved canvas layout.
struct CardSnapshot {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    // 0 means the card takes its content's height when its default has none.
    double height { 0 };
    bool collapsed { false };
    bool visible { true };
    // 0 is the backmost card.
    std::int64_t zIndex { 0 };
    bool operator==(const CardSnapshot&) const = default;
};

// The whole layout file of one app's canvas.
struct CardLayoutSnapshot {
    std::string appID;
    std::map<std::string, CardSnapshot> cards;
    bool operator==(const CardLayoutSnapshot&) const = default;
};

// Reads and writes canvas layouts as <dataDir>/layout/<app id>.json, one
// file per app id. Every "/" of the id becomes "_", so any id names one file
// directly inside the layout folder ("a/b" and "a_b" share a file). Keeps no
// state; every operation creates the layout folder when it is missing.
class CardPersistence {
public:
    explicit CardPersistence(std::string dataDirectory);

    Expected<std::string> layoutPath(std::string_view appID) const;

    // Nothing for a missing, unreadable or malformed file: every key is
    // required and one bad card spoils the whole file.
    std::optional<CardLayoutSnapshot> load(std::string_view appID) const;

    // Pretty-printed with sorted keys, replacing the file atomically.
    Expected<void> save(const CardLayoutSnapshot& snapshot) const;

    // Removing a layout that does not exist succeeds.
    Expected<void> deleteLayout(std::string_view appID) const;

    static std::string encode(const CardLayoutSnapshot& snapshot);
    static Expected<CardLayoutSnapshot> decode(std::string_view text);

private:
    std::string m_layoutDirectory;
};

} // namespace kiv::appkit
