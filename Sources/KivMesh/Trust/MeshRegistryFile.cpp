/*
 * Reads and writes one JSON file for a registry that keeps its working copy in memory. readOnce()
 * hands over the stored document at most once, and write() then replaces the file as a whole. A
 * file that cannot be parsed is flagged by read() and moved aside by the next write(), so its
 * bytes are not lost. Failures go to the log, if one was given.
 */
#include "KivMesh/Trust/MeshRegistryFile.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"

#include <cmath>
#include <filesystem>
#include <utility>

namespace kiv::mesh {

MeshRegistryFile::MeshRegistryFile(const std::string& baseDir, const std::string& fileName, Log log)
    : m_path(baseDir + "/" + fileName)
    , m_log(std::move(log))
{
    (void)base::createDirectories(baseDir, 0700);
}

std::optional<nlohmann::json> MeshRegistryFile::readOnce()
{
    // Set before reading, so a missing or unreadable file is not tried again either.
    if (std::exchange(m_wasRead, true))
        return std::nullopt;
    return read();
}

std::optional<nlohmann::json> MeshRegistryFile::read()
{
    if (!base::fileExists(m_path))
        return std::nullopt;
    auto bytes = base::readRegularFile(m_path);
    // With false as the last argument, bad JSON gives a discarded value and not an exception; a
    // failed read is turned into the same value.
    auto document = bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
    if (document.is_discarded()) {
        m_setAsideBeforeWrite = true;
        warn("Mesh registry " + m_path + " cannot be read; it is kept aside before the next write");
        return std::nullopt;
    }
    return document;
}

void MeshRegistryFile::write(const nlohmann::json& document)
{
    if (m_setAsideBeforeWrite && base::fileExists(m_path)) {
        auto aside = base::setAsideUnreadable(m_path, Clock::now());
        if (!aside) {
            warn("Mesh registry " + m_path + " could not be set aside (" + aside.error().message + "); not overwriting it");
            // The flag stays set, so the next write tries again to move the file aside.
            return;
        }
        warn("Mesh registry unreadable file kept as " + *aside);
    }
    m_setAsideBeforeWrite = false;
    // Invalid UTF-8 in a string is replaced, where dump() would otherwise throw.
    auto written = base::writeFileAtomically(m_path, document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
    if (!written)
        warn("Mesh registry " + m_path + " was not saved: " + written.error().message);
}

bool MeshRegistryFile::erase()
{
    // Keeps a later readOnce() from loading a file that could not be removed.
    m_wasRead = true;
    m_setAsideBeforeWrite = false;
    std::error_code error;
    std::filesystem::remove(m_path, error);
    // Success means the path is gone, so a file that never existed counts. symlink_status() does
    // not follow links, so a dangling link still counts as present.
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_path)))
        return true;
    warn("Mesh registry " + m_path + " could not be removed: " + error.message());
    return false;
}

void MeshRegistryFile::warn(const std::string& message) const
{
    if (m_log)
        m_log(MeshIdentityLogLevel::warn, message);
}

double registryDate(MeshRegistryFile::Clock::time_point moment) { return time::secondsSinceReferenceDate(moment); }

std::optional<MeshRegistryFile::Clock::time_point> registryDateFrom(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    auto moment = time::fromSecondsSinceReferenceDate(value.get<double>(), "date");
    if (!moment)
        return std::nullopt;
    return *moment;
}

} // namespace kiv::mesh
