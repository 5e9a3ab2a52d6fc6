#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <string>

namespace kiv::didodura {

// Why an install or a load failed. `description()` gives the text the user
// and the assistant read; callers match on `kind`.
struct LoaderError {
    enum class Kind {
        manifestMissing,
        manifestMalformed,
        hostPackageNotFound,
        shadowSetupFailed,
        buildFailed,
        dylibNotFound,
        dlopenFailed,
        entryPointMissing,
        entryPointFailed,
        quarantinedSource,
        crashedInstall,
        incompatibleKit,
        untrustedBundle,
        bundleEmpty,
        // A file the loader keeps could not be written; `detail` is the
        // whole description.
        fileError,
        // Failures whose whole text is fixed elsewhere (no module host
        // program, no module with an id); `detail` is the description.
        other,
    };

    Kind kind { Kind::other };
    // The path, detail text, symbol or id the case carries.
    std::string detail;
    // buildFailed: the captured streams (standard output is kept, not shown).
    std::string standardOutput;
    std::string standardError;
    // entryPointFailed: the entry's result.
    std::int32_t status { 0 };
    // incompatibleKit: host and module versions and the reason;
    // untrustedBundle: declared and required tiers and the load path text.
    std::string first;
    std::string second;
    std::string third;

    std::string description() const;
    Error toError() const { return Error { description() }; }

    static LoaderError make(Kind kind, std::string detail = {});
    static LoaderError buildFailed(std::string standardOutput, std::string standardError);
    static LoaderError entryPointFailed(std::int32_t status);
    static LoaderError incompatibleKit(std::string host, std::string module, std::string reason);
    static LoaderError untrustedBundle(std::string declared, std::string required, std::string loadpath);
};

template <typename T>
using LoaderResult = std::expected<T, LoaderError>;

inline std::unexpected<LoaderError> loaderFailure(LoaderError::Kind kind, std::string detail = {})
{
    return std::unexpected(LoaderError::make(kind, std::move(detail)));
}

} // namespace kiv::didodura
