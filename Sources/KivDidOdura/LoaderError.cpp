/*
 * Builds the error values of the module loader and turns them into the text that gets shown. The
 * factories and `description()` share an unwritten layout: each factory fills the slots that the
 * text for its kind reads, and the other fields keep their defaults. The slots `first`, `second`
 * and `third` mean different things for different kinds, so a change to a factory has to be
 * matched in the switch, and the reverse.
 */
#include "KivDidOdura/LoaderError.h"

#include "KivDidOdura/ModuleLanguage.h"

#include <fmt/format.h>

namespace kiv::didodura {

std::string LoaderError::description() const
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind without a text here.
    switch (kind) {
    case Kind::manifestMissing:
        return "Manifest not found at " + detail + ".";
    case Kind::manifestMalformed:
        return "Manifest malformed: " + detail;
    case Kind::hostPackageNotFound:
        return "Host package root not found at " + detail + ". Pass host_package_root or set KIV_PACKAGE_ROOT.";
    case Kind::shadowSetupFailed:
        return "Could not set up shadow package: " + detail;
    case Kind::buildFailed:
        // The compiler's text starts on a line of its own, because it usually runs over many
        // lines.
        return "swift build failed:\n" + standardError;
    case Kind::dylibNotFound:
        return "Built dylib not found at " + detail + ".";
    case Kind::dlopenFailed:
        return "dlopen failed: " + detail;
    case Kind::entryPointMissing:
        return language::entryPointMissingText(detail);
    case Kind::entryPointFailed:
        return fmt::format("Module entry point returned non-zero ({}).", status);
    case Kind::quarantinedSource:
        return "Refusing to build quarantined module source at " + detail
            + ". Clear com.apple.quarantine only after independently verifying the bundle.";
    case Kind::crashedInstall:
        return "Module " + detail
            + " crashed during its first install before it could be indexed. It has been blocked from automatic reinstall; "
              "republish or remove it from the module loadpath.";
    case Kind::incompatibleKit:
        return "Module's KivAppKit version is incompatible with host. Host=" + first + " module=" + second + ". " + third
            + ". Re-publish the module against this host's kit, or upgrade the host.";
    case Kind::untrustedBundle:
        return "Module's declared trust tier '" + first + "' is below the '" + second + "' floor required for " + third
            + ". Re-publish through forge_publish (which stamps author-signed) or move the bundle to a loadpath that accepts "
              "the lower tier.";
    case Kind::bundleEmpty:
        return std::string(language::kBundleEmptyText);
    case Kind::fileError:
    case Kind::other:
        return detail;
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return detail;
}

// Sets the kind and `detail` only. A kind whose text reads `status`, `standardError` or the three
// slots needs its own factory, or those places come out as 0 or blank.
LoaderError LoaderError::make(Kind kind, std::string detail)
{
    LoaderError error;
    error.kind = kind;
    error.detail = std::move(detail);
    return error;
}

LoaderError LoaderError::buildFailed(std::string standardOutput, std::string standardError)
{
    auto error = make(Kind::buildFailed);
    error.standardOutput = std::move(standardOutput);
    error.standardError = std::move(standardError);
    return error;
}

LoaderError LoaderError::entryPointFailed(std::int32_t status)
{
    auto error = make(Kind::entryPointFailed);
    error.status = status;
    return error;
}

// All three parameters are strings, so the compiler can't catch a swapped pair; host must land in
// `first` and module in `second`, as the text prints them after "Host=" and "module=".
LoaderError LoaderError::incompatibleKit(std::string host, std::string module, std::string reason)
{
    auto error = make(Kind::incompatibleKit);
    error.first = std::move(host);
    error.second = std::move(module);
    error.third = std::move(reason);
    return error;
}

// The declared tier goes to `first` and the required one to `second`, so the text reads
// "'declared' is below the 'required' floor".
LoaderError LoaderError::untrustedBundle(std::string declared, std::string required, std::string loadpath)
{
    auto error = make(Kind::untrustedBundle);
    error.first = std::move(declared);
    error.second = std::move(required);
    error.third = std::move(loadpath);
    return error;
}

} // namespace kiv::didodura
