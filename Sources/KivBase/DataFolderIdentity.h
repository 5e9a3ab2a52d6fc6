#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kiv::base {

// The data folder as the program found it at its start, by its device and
// inode: a folder moved or deleted while Kiv runs leaves the stores writing
// into files nobody will find at the folder's place, and a folder made anew
// there would split the person's data in two. While one is kept, no folder
// is made at its place or under it once it is gone (createDirectories
// refuses), and its change is read as the stores' states are.
class DataFolderIdentity {
public:
    // Keeps the folder at `folder` as it is now; one that does not exist
    // is not kept (nothing is refused for it).
    static std::shared_ptr<DataFolderIdentity> keep(const std::string& folder);
    ~DataFolderIdentity();
    DataFolderIdentity(const DataFolderIdentity&) = delete;
    DataFolderIdentity& operator=(const DataFolderIdentity&) = delete;

    const std::string& folder() const { return m_folder; }
    // Nothing while the folder at its place is the one found at the start;
    // else how it changed ("it was moved or deleted while Kiv runs").
    std::optional<std::string> change() const;
    // What to do about a change.
    std::string fix() const;

    // The kept folder that `path` is or lies in, when that folder changed.
    static std::shared_ptr<const DataFolderIdentity> changedHolding(const std::string& path);

private:
    struct Passkey {
    };

public:
    DataFolderIdentity(Passkey, std::string folder, unsigned long device, unsigned long inode);

private:
    std::string m_folder;
    unsigned long m_device { 0 };
    unsigned long m_inode { 0 };
};

} // namespace kiv::base
