#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::virurodo {

// The bundle an entry's current one replaced, served while a release is
// rolled back.
struct PriorBundleSnapshot {
    std::optional<std::string> bundleURL {};
    std::optional<std::string> bundleHash {};
    std::optional<std::string> modVersion {};
    std::optional<std::string> supersededAt {};

    friend bool operator==(const PriorBundleSnapshot&, const PriorBundleSnapshot&) = default;
};

// One module of the public catalogue.
struct CatalogMod {
    std::string displayName {};
    std::string icon {};
    // "public", "comingSoon" or "private"; any other text is kept as it is.
    std::string status {};
    std::string description {};
    std::optional<std::string> creatorHandle {};
    std::optional<std::string> creatorPubkey {};
    std::optional<std::string> bundleURL {};
    std::optional<std::string> bundleHash {};
    std::optional<std::string> modVersion {};
    std::optional<std::string> priceUSD {};
    std::optional<PriorBundleSnapshot> priorBundle {};

    friend bool operator==(const CatalogMod&, const CatalogMod&) = default;
};

// A creator handle's binding to a publishing key.
struct HandleBinding {
    std::string pubkey {};
    std::optional<std::string> claimedAt {};
    std::optional<bool> verified {};

    friend bool operator==(const HandleBinding&, const HandleBinding&) = default;
};

// The catalogue document, "catalog.json".
struct Catalog {
    std::int64_t version { 1 };
    std::optional<std::string> updated {};
    std::optional<std::string> note {};
    std::vector<std::string> curation {};
    std::map<std::string, CatalogMod> mods {};
    // By handle, without its "@".
    std::optional<std::map<std::string, HandleBinding>> handles {};

    friend bool operator==(const Catalog&, const Catalog&) = default;
};

// Reads a catalogue document. Null reads as absent and unknown keys are
// ignored; a missing required key or a value of the wrong type rejects the
// whole document, with a text naming where.
Expected<Catalog> decodeCatalog(std::string_view bytes);

// The document pretty-printed with the keys of every object sorted; absent
// fields are left out, never written as null.
std::string encodeCatalog(const Catalog& catalog);

// Whether a save must raise the version to 2: a handle binding, or an entry
// carrying a creator, bundle, version or price field.
bool shouldBumpToV2(const Catalog& catalog);

// The statuses a module's entry may carry, as the app registry names an
// app's visibility.
inline constexpr std::string_view kStatusPublic = "public";
inline constexpr std::string_view kStatusComingSoon = "comingSoon";
inline constexpr std::string_view kStatusPrivate = "private";

} // namespace kiv::virurodo
