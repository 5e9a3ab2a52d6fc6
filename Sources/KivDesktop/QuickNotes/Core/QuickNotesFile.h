#pragma once

#include "KivBase/Error.h"
#include "KivQuickNotesCore/QuickNote.h"

#include <cstddef>
#include <string>
#include <string_view>

// quick-notes.json: {"notes":[...],"folders":[...]}, compact, keys in the
// records' order, dates as seconds since 2001-01-01T00:00:00Z, note ids as
// upper-case UUIDs (read in either case), "folderID" left out for an
// unfiled note. Both lists are required; unknown keys are ignored.
namespace kiv::quicknotes {

inline constexpr std::string_view kQuickNotesFileName = "quick-notes.json";
// A larger file is not read; it is kept aside like an undecodable one.
inline constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;

Expected<std::string> encodeQuickNotes(const QuickNotesData& data);
Expected<QuickNotesData> decodeQuickNotes(std::string_view bytes);

} // namespace kiv::quicknotes
