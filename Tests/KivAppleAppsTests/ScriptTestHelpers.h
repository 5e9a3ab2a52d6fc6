#pragma once

#include "KivBase/Time.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kiv::appleapps::test {

inline std::string goldenScript(const std::string& name)
{
    std::ifstream file(std::string(KIV_APPLE_GOLDEN_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    // The files end with a line feed; the scripts do not.
    if (!content.empty() && content.back() == '\n')
        content.pop_back();
    return content;
}

// A local wall-clock moment in the tests' zone.
inline time::TimePoint localMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return time::Clock::from_time_t(std::mktime(&parts));
}

inline time::TimePoint utc(std::string_view text)
{
    return *time::parseIso8601(text);
}

} // namespace kiv::appleapps::test
