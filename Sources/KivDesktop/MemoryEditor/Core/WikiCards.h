#pragma once

#include "KivBase/Time.h"
#include "KivMemoryEditorCore/EditorRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// What a Wiki card shows of its node.
inline constexpr std::size_t kCardTags = 3;

// Tags without empty ones, a leading at sign dropped (a lone one is dropped whole).
std::vector<std::string> displayTags(const std::vector<std::string>& tags);
// The text after a leading bracketed label, trimmed of blanks; else the content.
std::string displayBody(const std::string& content);

struct Tint {
    double red;
    double green;
    double blue;
    double opacity;

    friend bool operator==(const Tint&, const Tint&) = default;
};
// The importance dot: faint orange for 0 to full yellow for 1; nothing
// without a score (the view then uses its secondary colour).
std::optional<Tint> importanceTint(std::optional<double> score);
// "just now", "5m", "3h", "12d", "2mo", "1y".
std::string relativeAge(time::TimePoint moment, time::TimePoint now);

// The Wiki header's second line for the cards shown and the query as typed.
std::string wikiSubtitle(std::size_t cards, const std::string& query);

} // namespace kiv::memoryeditor
