#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Time.h"

#include <string>
#include <string_view>

namespace kiv::musicgen {

struct StudioBar;

// The studio's folder "KIV/MusicStudio" in `documents`; the user-dirs
// Documents folder, else ~/Documents, else the temporary folder when
// `documents` is empty. Made with its parents; a failure to make it is left
// to the file write that follows.
std::string studioOutputDirectory(std::string documents = {});

// A new file of the studio, opened for writing and created exclusively:
// "<stem>-yyyyMMdd-HHmmss<extension>" in local time, or with "-2", "-3", ...
// after the stamp when a file made in the same second holds the name.
struct StudioFile {
    std::string path;
    base::FileDescriptor descriptor;
};
Expected<StudioFile> createStudioFile(const std::string& folder, std::string_view stem, std::string_view extension, time::TimePoint now);

// Writes the bar as a float WAVE file "kiv-house-loop-<stamp>.wav" into
// `folder` and answers its path.
Expected<std::string> writeLoopFile(const StudioBar& bar, const std::string& folder, time::TimePoint now);

} // namespace kiv::musicgen
