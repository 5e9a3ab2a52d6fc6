#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura::workspace {

// The module icon picker's symbols, by category.
struct IconCategory {
    std::string title;
    std::vector<std::string> icons;

    bool operator==(const IconCategory&) const = default;
};

// The 15 categories in their order; built once.
const std::vector<IconCategory>& allIconCategories();
// The categories with the names that contain the trimmed, lower-cased
// query; all of them for a blank query. Titles are not searched.
std::vector<IconCategory> filteredIconCategories(std::string_view query);

} // namespace kiv::didodura::workspace
