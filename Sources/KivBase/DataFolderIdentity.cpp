#include "KivBase/DataFolderIdentity.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace kiv::base {

namespace {

// Every folder kept in this process: a test process may run several
// programs' brains, each on a folder of its own.
struct KeptFolders {
    std::mutex mutex;
    std::vector<std::weak_ptr<const DataFolderIdentity>> kept;
};

KeptFolders& keptFolders()
{
    static KeptFolders folders;
    return folders;
}

bool holds(const std::string& folder, const std::string& path)
{
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

DataFolderIdentity::DataFolderIdentity(Passkey, std::string folder, unsigned long device, unsigned long inode)
    : m_folder(std::move(folder))
    , m_device(device)
    , m_inode(inode)
{
}

std::shared_ptr<DataFolderIdentity> DataFolderIdentity::keep(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return nullptr;
    auto kept = std::make_shared<DataFolderIdentity>(Passkey {}, folder, status.st_dev, status.st_ino);
    auto& folders = keptFolders();
    std::lock_guard lock(folders.mutex);
    std::erase_if(folders.kept, [](const auto& entry) { return entry.expired(); });
    folders.kept.push_back(kept);
    return kept;
}

DataFolderIdentity::~DataFolderIdentity()
{
    auto& folders = keptFolders();
    std::lock_guard lock(folders.mutex);
    std::erase_if(folders.kept, [](const auto& entry) { return entry.expired(); });
}

std::optional<std::string> DataFolderIdentity::change() const
{
    struct stat status {};
    if (::stat(m_folder.c_str(), &status) != 0)
        return "it was moved or deleted while Kiv runs";
    if (static_cast<unsigned long>(status.st_dev) != m_device || static_cast<unsigned long>(status.st_ino) != m_inode)
        return "it was moved or deleted while Kiv runs, and another folder stands in its place";
    return std::nullopt;
}

std::string DataFolderIdentity::fix() const
{
    return "put the data folder back at " + m_folder + " and start Kiv again";
}

std::shared_ptr<const DataFolderIdentity> DataFolderIdentity::changedHolding(const std::string& path)
{
    std::vector<std::shared_ptr<const DataFolderIdentity>> holding;
    {
        auto& folders = keptFolders();
        std::lock_guard lock(folders.mutex);
        for (const auto& entry : folders.kept)
            if (auto folder = entry.lock(); folder && holds(folder->folder(), path))
                holding.push_back(std::move(folder));
    }
    for (auto& folder : holding)
        if (folder->change())
            return folder;
    return nullptr;
}

} // namespace kiv::base
