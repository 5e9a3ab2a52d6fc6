#pragma once

#include "KivBase/Uuid.h"
#include "KivUserDefaults/UserDefaults.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// One WebSocket relay this machine can offer to peers in its invites.
struct MeshRelayEntry {
    Uuid id;
    std::string label;
    std::string url;
    // Whether a new invite includes it unless the user unticks it.
    bool enabledByDefault { true };

    friend bool operator==(const MeshRelayEntry&, const MeshRelayEntry&) = default;
};

// The relay list of the Mesh section under "kiv.mesh.relays": the compact
// JSON array of the entries, kept as a text value of the settings. The
// built-in relay, when this build has one, always heads what `load` gives,
// whatever is stored; the relay editor and the invite card are its only
// readers and writers.
class MeshRelayPreferences {
public:
    static constexpr std::string_view kUserDefaultsKey = "kiv.mesh.relays";
    static constexpr std::string_view kBuiltInID = "11111111-1111-4111-8111-111111111111";
    static constexpr std::string_view kBuiltInLabel = "Kiv Relay (global)";

    // An empty built-in URL means this build offers no relay of its own.
    MeshRelayPreferences(defaults::UserDefaults& settings, std::string builtInURL);

    std::vector<MeshRelayEntry> builtInRelays() const;
    // The built-in entries, then every stored one whose URL (compared in
    // lower case) is not a built-in's. A stored value that does not decode
    // whole counts as no stored entries and stays until the next save.
    std::vector<MeshRelayEntry> load() const;
    // Stores the list as given; callers always pass the whole list.
    void save(const std::vector<MeshRelayEntry>& entries) const;
    std::vector<std::string> defaultEnabledURLs() const;

private:
    std::vector<MeshRelayEntry> stored() const;

    defaults::UserDefaults& m_settings;
    std::string m_builtInURL;
};

// The check before a relay is added: after trimming, an RFC 3986 URL with
// the scheme ws or wss (any letter case), a host and no user-info, since an
// invite carries the address to others.
bool isValidRelayURL(std::string_view text);
// The host of a URL that passes the check; empty otherwise.
std::string relayHost(std::string_view text);

// "Expired", or the two largest units left ("Expires in 2h 15m", one pair
// below a minute: "Expires in 42s"), from whole seconds rounded down.
std::string formatInviteRemaining(double seconds);

} // namespace kiv::settings
