#pragma once

#include "KivBase/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string_view>

namespace kiv::didodura {

// A bundle signature covers its sources and resources, not only its
// manifest: the manifest carries `fileDigests`, the SHA-256 of every file
// under Sources/ and Resources/ by its bundle-relative path, inside what is
// signed.
inline constexpr std::string_view kFileDigestsField = "fileDigests";

// The digests of every file under Sources/ and Resources/ (hidden ones
// too), as a JSON object. A link or special file is an error.
Expected<nlohmann::json> computeFileDigests(const std::filesystem::path& bundle);

// Whether the bundle holds exactly what its manifest's `fileDigests` lists:
// every file (the top-level manifest.json aside) listed with a matching
// digest, nothing listed missing, no link or special file anywhere. The
// error names the first difference.
Expected<void> checkFileDigests(const std::filesystem::path& bundle, const nlohmann::json& manifest);

} // namespace kiv::didodura
