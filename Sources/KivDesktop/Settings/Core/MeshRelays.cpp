/*
 * Keeps the relay list as JSON text in the settings, checks relay addresses and words an invite's
 * remaining time. Reading goes from stored, which decodes the whole list or gives nothing, to
 * load, which puts the built-in relay in front and drops stored copies of it. Both address
 * functions rest on relayURL, so a host is reported exactly when the address passes the check.
 */
#include "KivSettingsCore/MeshRelays.h"

#include "KivBase/KIVLog.h"
#include "KivText/Text.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace kiv::settings {

namespace {

// Types are checked before the get calls, which throw on a mismatch. All four keys must be
// present; extra ones are ignored. The URL is taken as it is, without the relay check.
std::optional<MeshRelayEntry> decodedEntry(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::nullopt;
    auto id = element.find("id");
    auto label = element.find("label");
    auto url = element.find("url");
    auto enabled = element.find("enabledByDefault");
    if (id == element.end() || label == element.end() || url == element.end() || enabled == element.end())
        return std::nullopt;
    if (!id->is_string() || !label->is_string() || !url->is_string() || !enabled->is_boolean())
        return std::nullopt;
    auto uuid = Uuid::parse(id->get<std::string>());
    if (!uuid)
        return std::nullopt;
    return MeshRelayEntry { *uuid, label->get<std::string>(), url->get<std::string>(), enabled->get<bool>() };
}

// User-info is refused because it can hold a name and password. The result is built from the
// trimmed text, but callers that keep their own string still have the untrimmed one.
std::optional<QUrl> relayURL(std::string_view text)
{
    auto trimmed = text::trimmedWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    QUrl url(QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    auto scheme = url.scheme().toLower();
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))
        return std::nullopt;
    if (url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

MeshRelayPreferences::MeshRelayPreferences(defaults::UserDefaults& settings, std::string builtInURL)
    : m_settings(settings)
    , m_builtInURL(std::move(builtInURL))
{
}

std::vector<MeshRelayEntry> MeshRelayPreferences::builtInRelays() const
{
    if (m_builtInURL.empty())
        return {};
    // Dereferenced without a test, so kBuiltInID must stay a well-formed UUID.
    return { MeshRelayEntry { *Uuid::parse(kBuiltInID), std::string(kBuiltInLabel), m_builtInURL, true } };
}

std::vector<MeshRelayEntry> MeshRelayPreferences::stored() const
{
    auto text = m_settings.stringForKey(kUserDefaultsKey);
    if (!text)
        return {};
    // With exceptions turned off, broken JSON comes back as a discarded value, which the array
    // test rejects.
    auto array = nlohmann::json::parse(*text, nullptr, false);
    if (!array.is_array())
        return {};
    std::vector<MeshRelayEntry> entries;
    for (const auto& element : array) {
        auto entry = decodedEntry(element);
        if (!entry)
            return {};
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// A stored copy of the built-in is dropped with its label and its enabledByDefault, so the
// built-in's own values apply. Only built-in URLs are compared: two stored entries with the same
// URL both stay.
std::vector<MeshRelayEntry> MeshRelayPreferences::load() const
{
    auto entries = builtInRelays();
    std::set<std::string> builtInURLs;
    for (const auto& entry : entries)
        builtInURLs.insert(text::lowercased(entry.url));
    for (auto& entry : stored())
        if (!builtInURLs.contains(text::lowercased(entry.url)))
            entries.push_back(std::move(entry));
    return entries;
}

void MeshRelayPreferences::save(const std::vector<MeshRelayEntry>& entries) const
{
    auto array = nlohmann::json::array();
    // A braced list of pairs that each start with a string becomes a JSON object. The key names
    // must match those decodedEntry looks for.
    for (const auto& entry : entries)
        array.push_back({ { "id", entry.id.text() }, { "label", entry.label }, { "url", entry.url }, { "enabledByDefault", entry.enabledByDefault } });
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw. A
    // failed write is only logged; the caller is not told.
    if (auto written = m_settings.setString(kUserDefaultsKey, array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); !written)
        base::KIVLog::warn("could not store the relay list: " + written.error().message, "Settings");
}

std::vector<std::string> MeshRelayPreferences::defaultEnabledURLs() const
{
    std::vector<std::string> urls;
    for (const auto& entry : load())
        if (entry.enabledByDefault)
            urls.push_back(entry.url);
    return urls;
}

bool isValidRelayURL(std::string_view text)
{
    return relayURL(text).has_value();
}

std::string relayHost(std::string_view text)
{
    auto url = relayURL(text);
    return url ? url->host().toStdString() : std::string();
}

// Each result shows a unit and the next smaller one, even when that is zero: 8130 seconds give
// "Expires in 2h 15m", 3600 give "Expires in 1h 0m". A remainder of 0.5 is not expired yet and
// reads "Expires in 0s".
std::string formatInviteRemaining(double seconds)
{
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(seconds > 0))
        return "Expired";
    // Beyond what an invite can carry the count stops at the largest whole number.
    auto whole = seconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                           : static_cast<std::int64_t>(std::floor(seconds));
    auto days = whole / 86400;
    auto hours = (whole % 86400) / 3600;
    auto minutes = (whole % 3600) / 60;
    auto rest = whole % 60;
    auto pair = [](std::int64_t first, char firstUnit, std::int64_t second, char secondUnit) {
        return "Expires in " + std::to_string(first) + firstUnit + " " + std::to_string(second) + secondUnit;
    };
    if (whole >= 86400)
        return pair(days, 'd', hours, 'h');
    if (whole >= 3600)
        return pair(hours, 'h', minutes, 'm');
    if (whole >= 60)
        return pair(minutes, 'm', rest, 's');
    return "Expires in " + std::to_string(rest) + "s";
}

} // namespace kiv::settings
