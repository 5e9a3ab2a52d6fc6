/*
 * Converts between the typed line and a list of handles, and keeps that list in user defaults
 * under kAllowlistKey; the functions share no other state.
 */
#include "KivSettingsCore/MessagingAllowlist.h"

#include "KivText/Split.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>

namespace kiv::settings {

std::vector<std::string> MessagingAllowlist::parse(std::string_view typed)
{
    std::vector<std::string> handles;
    // Dropping empty pieces is not enough: in "ann, ,bob" the middle piece is a space, which
    // becomes empty only after the trim, so it is tested again here.
    for (auto piece : text::split(typed, ',', text::EmptyPieces::drop))
        if (auto handle = text::trimmed(piece, text::kSpacesAndTabs); !handle.empty())
            handles.emplace_back(handle);
    return handles;
}

std::string MessagingAllowlist::text(const std::vector<std::string>& handles)
{
    return fmt::format("{}", fmt::join(handles, ", "));
}

std::vector<std::string> MessagingAllowlist::stored(const defaults::UserDefaults& settings)
{
    return settings.stringArrayForKey(kAllowlistKey).value_or(std::vector<std::string> {});
}

Expected<void> MessagingAllowlist::store(defaults::UserDefaults& settings, const std::vector<std::string>& handles)
{
    return settings.setStringArray(kAllowlistKey, handles);
}

} // namespace kiv::settings
