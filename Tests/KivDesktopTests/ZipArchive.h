/*
 * Turns a list of named entries into the bytes of one archive; a folder on disk is first read into
 * such a list, then takes the same path.
 */
#pragma once

// Zip archives made in memory with libarchive, as a catalogue serves them.

#include "KivBase/Files.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::desktop::test {

struct ZipEntry {
    std::string name;
    // The file's bytes, or a link's target.
    std::string content;
    bool symlink { false };
};

inline std::string zipOf(const std::vector<ZipEntry>& entries)
{
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // libarchive hands over finished output in blocks; returning the full size tells it that the
    // whole block was taken.
    archive_write_open(
        writer, &bytes, nullptr,
        [](archive*, void* out, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, 0644);
        if (item.symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size must be known before the header is written, since data beyond it would be
            // cut off.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        archive_write_header(writer, entry);
        if (!item.symlink)
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing still appends the zip's central directory through the callback, so the bytes are
    // complete only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

// Every file of the folder, by its path inside it.
inline std::string zipOfFolder(const std::filesystem::path& folder)
{
    std::vector<ZipEntry> entries;
    // Directories get no entry, so empty ones vanish; a file that can't be read becomes an empty
    // entry. With folder "a", "a/b/c.txt" is named "b/c.txt".
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder))
        if (file.is_regular_file())
            entries.push_back({ std::filesystem::relative(file.path(), folder).string(), base::readFile(file.path().string()).value_or("") });
    return zipOf(entries);
}

} // namespace kiv::desktop::test
