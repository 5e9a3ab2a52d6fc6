/*
 * Turns the text of the zone table into cities with coordinates, and finds the one closest to a
 * position. The text is cut into lines, each line into tab-separated fields, and the coordinate
 * field into two signed angles. The pieces stay views into the table's text until a finished row
 * copies what it keeps, so the text must outlive the parsing but not the result. A row that cannot
 * be used is dropped alone.
 */
#include "KivWorldCore/PlaceNames.h"

#include "KivBase/Files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace kiv::world {

namespace {

constexpr double kEarthRadiusKilometres = 6371.0088;

// Empty fields are kept and even an empty line yields one, so the result has a first element for
// row() to take.
std::vector<std::string_view> fields(std::string_view line, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = line.find(separator, start);
        parts.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// One signed ISO 6709 angle: ±DDMM or ±DDMMSS (±DDDMM... for longitudes).
std::optional<double> angle(std::string_view text, std::size_t degreeDigits)
{
    // With the sign, a latitude has 5 or 7 characters and a longitude 6 or 8.
    if (text.size() != 1 + degreeDigits + 2 && text.size() != 1 + degreeDigits + 4)
        return std::nullopt;
    if (text[0] != '+' && text[0] != '-')
        return std::nullopt;
    if (!std::ranges::all_of(text.substr(1), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        std::from_chars(text.data() + at, text.data() + at + count, value);
        return static_cast<double>(value);
    };
    double value = number(1, degreeDigits) + number(1 + degreeDigits, 2) / 60;
    if (text.size() == 1 + degreeDigits + 4)
        value += number(3 + degreeDigits, 2) / 3600;
    // The sign is applied last so that minutes and seconds count away from zero: "-0740023" is
    // -(74 + 0/60 + 23/3600), about -74.0064.
    return text[0] == '-' ? -value : value;
}

std::optional<PrincipalCity> row(std::string_view line)
{
    auto parts = fields(line, '\t');
    if (parts.size() < 3 || parts[0].empty())
        return std::nullopt;
    auto coordinates = parts[1];
    // Starting at 1 skips the latitude's own sign: "+404251-0740023" splits at 7.
    auto split = coordinates.find_first_of("+-", 1);
    if (split == std::string_view::npos)
        return std::nullopt;
    auto latitude = angle(coordinates.substr(0, split), 2);
    auto longitude = angle(coordinates.substr(split), 3);
    if (!latitude || !longitude)
        return std::nullopt;
    auto zone = parts[2];
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
    std::string city(zone.substr(zone.rfind('/') + 1));
    std::ranges::replace(city, '_', ' ');
    return PrincipalCity { .city = city, .countryCode = std::string(fields(parts[0], ',').front()), .latitude = *latitude, .longitude = *longitude };
}

double toRadians(double degrees) { return degrees * std::numbers::pi / 180; }

} // namespace

std::vector<PrincipalCity> parseZoneTable(std::string_view table)
{
    std::vector<PrincipalCity> cities;
    for (auto line : fields(table, '\n')) {
        if (line.empty() || line.front() == '#')
            continue;
        if (auto city = row(line))
            cities.push_back(std::move(*city));
    }
    return cities;
}

std::vector<PrincipalCity> installedPrincipalCities()
{
    auto table = base::readFile(kZoneTablePath);
    return table ? parseZoneTable(*table) : std::vector<PrincipalCity> {};
}

double greatCircleKilometres(double latitudeA, double longitudeA, double latitudeB, double longitudeB)
{
    auto dLatitude = toRadians(latitudeB - latitudeA);
    auto dLongitude = toRadians(longitudeB - longitudeA);
    auto h = std::pow(std::sin(dLatitude / 2), 2) + std::cos(toRadians(latitudeA)) * std::cos(toRadians(latitudeB)) * std::pow(std::sin(dLongitude / 2), 2);
    // Rounding can push the root just above 1 for opposite points, where asin would give NaN.
    return 2 * kEarthRadiusKilometres * std::asin(std::min(1.0, std::sqrt(h)));
}

std::optional<PrincipalCity> nearestCity(const std::vector<PrincipalCity>& cities, double latitude, double longitude)
{
    std::optional<PrincipalCity> nearest;
    // Starting from the limit makes it the first distance to beat; a city exactly on it counts,
    // and of equal distances the later row wins.
    double best = kNearestCityKilometres;
    for (const auto& city : cities) {
        auto distance = greatCircleKilometres(latitude, longitude, city.latitude, city.longitude);
        if (distance <= best) {
            best = distance;
            nearest = city;
        }
    }
    return nearest;
}

} // namespace kiv::world
