#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

// Members of stored records that must hold more than text: an id that is a
// UUID, a date in ISO-8601.
namespace kiv::json {

// The member as a UUID in its canonical form.
inline Expected<std::string> uuidText(const Value& object, std::string_view key)
{
    auto text = KIV_TRY(string(object, key));
    auto id = Uuid::parse(text);
    if (!id)
        return fail(fmt::format("\"{}\" is not a UUID.", key));
    return id->text();
}

inline Expected<time::TimePoint> iso8601Date(const Value& object, std::string_view key)
{
    return time::parseIso8601(KIV_TRY(string(object, key)));
}

} // namespace kiv::json
