#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Names for a place without a map server: the principal cities of the time
// zone database (its zone1970.tab), each with its coordinates and country.
namespace kiv::world {

struct PrincipalCity {
    std::string city {};
    std::string countryCode {};
    double latitude { 0 };
    double longitude { 0 };
};

inline constexpr const char* kZoneTablePath = "/usr/share/zoneinfo/zone1970.tab";
inline constexpr double kNearestCityKilometres = 150;

// The table's rows in order; comment lines and rows whose coordinates do not
// parse are skipped. The city is the zone name's last part with blanks for
// underscores, the country the row's first code.
std::vector<PrincipalCity> parseZoneTable(std::string_view table);
// The rows of the installed table; none when it cannot be read.
std::vector<PrincipalCity> installedPrincipalCities();

double greatCircleKilometres(double latitudeA, double longitudeA, double latitudeB, double longitudeB);

// The nearest city within `kNearestCityKilometres`; none farther away.
std::optional<PrincipalCity> nearestCity(const std::vector<PrincipalCity>& cities, double latitude, double longitude);

} // namespace kiv::world
