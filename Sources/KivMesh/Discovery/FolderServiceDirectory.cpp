/*
 * Announces services as JSON files in a shared folder and finds them by reading that folder. An
 * advertiser writes one file and removes it on withdrawal; browsing and resolving both go through
 * readFolder, which skips files that are malformed or whose process has ended. Each browse runs a
 * thread that reads the folder, reports the set when it differs from the last one, then sleeps
 * until inotify, the wake event or the rescan interval ends the wait.
 */
#include "KivMesh/Discovery/FolderServiceDirectory.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/WakeEvent.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kiv::mesh {

namespace {

// A program that died without withdrawing leaves its file; the folder is
// looked over this often even when nothing in it changes.
constexpr int rescanMilliseconds = 500;

struct FolderEntry {
    ServiceRecord record;
    ServiceAddress address;
};

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does but
// belongs to another user. Zero and negative numbers are refused first because kill takes them as
// process groups.
bool processIsAlive(std::int64_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Every field but "txt" is required, and one that is missing or out of range drops the whole
// entry.
std::optional<FolderEntry> readEntry(const std::string& path)
{
    auto bytes = base::readRegularFileNoFollow(path, FolderServiceDirectory::maxFileBytes);
    if (!bytes)
        return std::nullopt;
    auto value = json::parse(*bytes);
    if (!value || !value->is_object())
        return std::nullopt;
    auto type = json::string(*value, "type");
    auto instance = json::string(*value, "instance");
    auto host = json::string(*value, "host");
    auto port = json::integer(*value, "port");
    auto pid = json::integer(*value, "pid");
    // The port is checked before it is narrowed to 16 bits, where 65536 would turn into 0.
    if (!type || !instance || !host || !port || !pid || *port <= 0 || *port > 65535 || !processIsAlive(*pid))
        return std::nullopt;
    FolderEntry entry;
    entry.record.instance = *instance;
    entry.record.type = *type;
    entry.record.interfaceIndex = 1;
    if (auto txt = json::object(*value, "txt")) {
        for (const auto& [key, item] : (*txt)->items()) {
            // A value that is not a string is left out without losing the entry.
            if (item.is_string())
                entry.record.txt[key] = item.get<std::string>();
        }
    }
    entry.address = { *host, static_cast<std::uint16_t>(*port) };
    return entry;
}

std::vector<FolderEntry> readFolder(const std::string& folder, const std::string& type)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const auto name = item.path().filename().string();
        if (!name.ends_with(".json") || base::isAtomicWriteTemporary(name))
            continue;
        auto entry = readEntry(item.path().string());
        if (entry && entry->record.type == type)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

class FolderAdvertiser final : public MeshServiceAdvertiser {
public:
    FolderAdvertiser(std::string folder, std::string host, std::string type)
        : m_folder(std::move(folder))
        , m_host(std::move(host))
        , m_type(std::move(type))
    {
    }
    ~FolderAdvertiser() override { withdraw(); }

    // The old file goes first, so when a later step fails nothing is advertised, and the caller is
    // not told.
    void advertise(std::uint16_t port, const std::string& serviceName, const std::map<std::string, std::string>& txtRecord) override
    {
        withdraw();
        if (!base::createDirectories(m_folder, 0700))
            return;
        json::Value body { { "type", m_type }, { "instance", serviceName }, { "host", m_host }, { "port", port },
            { "txt", txtRecord }, { "pid", static_cast<std::int64_t>(::getpid()) } };
        auto text = json::checkedDump(body);
        if (!text)
            return;
        // Hashing keeps characters of the service name, such as a slash, out of the path. The
        // process number in the hash gives two programs announcing the same name separate files.
        const auto path = m_folder + "/" + base::sha256Hex(m_type + "|" + serviceName + "|" + std::to_string(::getpid())).substr(0, 32) + ".json";
        if (!base::writeFileAtomically(path, *text, 0600))
            return;
        // Remembered only after the write succeeded, so withdraw unlinks nothing that was not
        // written.
        std::lock_guard lock(m_mutex);
        m_path = path;
    }

    // Swapping the path out under the lock lets just one of two concurrent calls unlink the file;
    // a repeated call finds it empty and does nothing.
    void withdraw() override
    {
        std::string path;
        {
            std::lock_guard lock(m_mutex);
            path.swap(m_path);
        }
        if (!path.empty())
            ::unlink(path.c_str());
    }

private:
    const std::string m_folder;
    const std::string m_host;
    const std::string m_type;
    std::mutex m_mutex;
    std::string m_path;
};

class FolderBrowse final : public ServiceBrowse {
public:
    FolderBrowse(std::string folder, std::string type, ServiceDirectory::OnResults onResults, base::FileDescriptor watch)
        : m_folder(std::move(folder))
        , m_type(std::move(type))
        , m_onResults(std::move(onResults))
        , m_watch(std::move(watch))
        , m_thread([this](std::stop_token stop) { run(stop); })
    {
    }
    // The thread uses the other members, so it has to end before they are destroyed.
    ~FolderBrowse() override
    {
        base::stopAndJoin(m_thread, m_wake);
    }

private:
    // Calls the callback on this thread with no lock held. The first pass reports even an empty
    // folder, because `last` has no value yet.
    void run(std::stop_token stop)
    {
        std::optional<std::vector<ServiceRecord>> last;
        while (!stop.stop_requested()) {
            std::vector<ServiceRecord> current;
            for (auto& entry : readFolder(m_folder, m_type))
                current.push_back(std::move(entry.record));
            if (!last || *last != current) {
                m_onResults(current);
                last = std::move(current);
            }
            pollfd watched[2] { { m_watch.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } };
            // Without a valid wake event only the folder is watched, and a stop is noticed after
            // at most one rescan interval.
            if (::poll(watched, m_wake.valid() ? 2 : 1, rescanMilliseconds) > 0 && (watched[0].revents & POLLIN)) {
                char events[4096];
                // The events only say that something changed, so their content is dropped. They
                // must be drained, or poll would return at once every time. Draining comes before
                // the next read of the folder, so a change made during that read leaves a new
                // event and causes another pass.
                while (::read(m_watch.get(), events, sizeof events) > 0) { }
            }
        }
    }

    const std::string m_folder;
    const std::string m_type;
    const ServiceDirectory::OnResults m_onResults;
    base::FileDescriptor m_watch;
    // Written once at the end, so the wait does not outlast the browse.
    base::WakeEvent m_wake;
    // Declared last so that everything run uses is constructed before the thread starts.
    std::jthread m_thread;
};

} // namespace

FolderServiceDirectory::FolderServiceDirectory(std::string folder)
    : m_folder(std::move(folder))
{
}

std::shared_ptr<MeshServiceAdvertiser> FolderServiceDirectory::advertiser(const std::string& host, const std::string& type)
{
    return std::make_shared<FolderAdvertiser>(m_folder, host, type);
}

// The folder must exist before it can be watched, and the watch is in place before the first read,
// so no change falls between the two. The callback may run before this returns.
std::expected<std::unique_ptr<ServiceBrowse>, std::string> FolderServiceDirectory::browse(const std::string& type, OnResults onResults)
{
    if (!base::createDirectories(m_folder, 0700))
        return std::unexpected("cannot create the discovery folder " + m_folder);
    base::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch.valid())
        return std::unexpected(std::string("inotify_init1 failed"));
    // IN_MOVED_TO is what reports a file put in place by a rename.
    if (::inotify_add_watch(watch.get(), m_folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE) < 0)
        return std::unexpected("cannot watch the discovery folder " + m_folder);
    return std::make_unique<FolderBrowse>(m_folder, type, std::move(onResults), std::move(watch));
}

// Reads the folder afresh, so a record from an earlier browse yields the address announced now.
// Only type and instance are compared.
std::optional<ServiceAddress> FolderServiceDirectory::resolve(const ServiceRecord& record)
{
    for (auto& entry : readFolder(m_folder, record.type)) {
        if (entry.record.instance == record.instance)
            return entry.address;
    }
    return std::nullopt;
}

} // namespace kiv::mesh
