#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <string>

namespace kiv::autonomy::research {

// Moves a store file that did not decode to "<path>.corrupt-<UTC stamp>"
// (a numbered suffix when that name is taken), so the store's next save
// never overwrites what could still be recovered by hand. Answers the new
// path.
Expected<std::string> setAsideUndecodable(const std::string& path, time::TimePoint now);

} // namespace kiv::autonomy::research
