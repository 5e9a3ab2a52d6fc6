/*
 * Finds the studio's output folder and creates time-stamped files there without replacing one that
 * exists. writeLoopFile gets an open descriptor from createStudioFile, has floatWAVFile build the
 * whole file in memory, and writes it through that descriptor. When a write fails it unlinks the
 * file, so that no half-written loop is left under a finished name.
 */
#include "KivMusicGen/Studio/StudioFiles.h"

#include "KivBase/Environment.h"
#include "KivBase/UserDirectories.h"
#include "KivBase/Files.h"
#include "KivMusicGen/Studio/StudioWave.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kiv::musicgen {

namespace {

// More takes in one second than anyone records; past it the folder is
// taken to be unusable.
constexpr int kMaxSameSecondFiles = 100;

std::string documentsFolder()
{
    auto home = base::homeDirectory();
    // The user-dirs convention switches a folder off by pointing it at the home directory, so that
    // answer counts as no Documents folder, with or without the slash.
    if (auto documents = base::xdgUserDirectory("XDG_DOCUMENTS_DIR"); documents && *documents != home && *documents != home + "/")
        return *documents;
    if (!home.empty())
        return home + "/Documents";
    std::error_code error;
    return std::filesystem::temp_directory_path(error).string();
}

std::string localStamp(time::TimePoint now)
{
    auto parts = time::localParts(now);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
        parts.tm_min, parts.tm_sec);
}

} // namespace

std::string studioOutputDirectory(std::string documents)
{
    if (documents.empty())
        documents = documentsFolder();
    auto folder = (std::filesystem::path(documents) / "KIV" / "MusicStudio").string();
    (void)base::createDirectories(folder);
    return folder;
}

Expected<StudioFile> createStudioFile(const std::string& folder, std::string_view stem, std::string_view extension, time::TimePoint now)
{
    auto stamp = localStamp(now);
    for (int copy = 1; copy <= kMaxSameSecondFiles; ++copy) {
        auto name = copy == 1 ? fmt::format("{}-{}{}", stem, stamp, extension) : fmt::format("{}-{}-{}{}", stem, stamp, copy, extension);
        auto path = (std::filesystem::path(folder) / name).string();
        // O_EXCL makes the test for the name and the creation one step: two processes that save in
        // the same second can't both get the same file.
        base::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.valid())
            return StudioFile { path, std::move(fd) };
        // Only a taken name is worth another number. Other errors, such as a missing folder, would
        // come back for each copy.
        if (errno != EEXIST)
            return std::unexpected(systemError("open", path));
    }
    return fail(fmt::format("Could not create a new {} file in {}: every name of this second is taken.", stem, folder));
}

Expected<std::string> writeLoopFile(const StudioBar& bar, const std::string& folder, time::TimePoint now)
{
    auto file = KIV_TRY(createStudioFile(folder, "kiv-house-loop", ".wav", now));
    auto bytes = floatWAVFile(bar);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // A write may take fewer bytes than offered, so the loop goes on with the rest. EINTR
        // means nothing was written yet, and the same bytes are offered again.
        auto written = ::write(file.descriptor.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Built before the unlink, which may itself change errno.
            auto error = systemError("write", file.path);
            ::unlink(file.path.c_str());
            return std::unexpected(error);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return file.path;
}

} // namespace kiv::musicgen
