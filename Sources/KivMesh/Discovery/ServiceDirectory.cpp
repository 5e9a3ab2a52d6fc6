/*
 * Screens discovered records and hosts, and provides a directory that works within one process.
 * Its advertisers and browses share a Table of announcements and watchers and keep it alive
 * between them. Each change to the announcements sends every watcher of that type the complete new
 * set, on the thread that made the change. Where both locks are needed, `deliveryMutex` is taken
 * before `mutex`.
 */
#include "KivMesh/Discovery/ServiceDirectory.h"

#include "KivText/Text.h"

#include <boost/asio/ip/address.hpp>

#include <list>
#include <mutex>

namespace kiv::mesh {

// For example, desk, _x._tcp and local on interface 2 give desk._x._tcp.local%2; index 0 adds no
// suffix.
std::string ServiceRecord::description() const
{
    auto text = instance + "." + type + "." + domain;
    if (interfaceIndex != 0)
        text.append("%").append(std::to_string(interfaceIndex));
    return text;
}

// A bad instance name rejects the record, while oversized TXT data only costs it its TXT data, all
// of it rather than the excess.
std::optional<ServiceRecord> screenedRecord(ServiceRecord record)
{
    if (record.instance.empty() || record.instance.size() > discoverylimits::maxInstanceBytes)
        return std::nullopt;
    std::size_t bytes = 0;
    // Counts each pair as TXT data stores it, with a length byte and an "=": key id with value ab
    // takes 2 + 1 + 2 + 1 = 6 bytes.
    for (const auto& [key, value] : record.txt)
        bytes += key.size() + 1 + value.size() + 1;
    if (bytes > discoverylimits::maxTXTBytes || record.txt.size() > discoverylimits::maxTXTKeys)
        record.txt.clear();
    return record;
}

// Accepts IP addresses and .local names. Desk.local. passes once lowercased and without its final
// dot, while example.com does not.
bool isDialableHost(const std::string& host)
{
    boost::system::error_code error;
    boost::asio::ip::make_address(host, error);
    if (!error)
        return true;
    const auto lower = text::asciiLowercased(host);
    auto name = std::string_view(lower);
    if (name.ends_with("."))
        name.remove_suffix(1);
    // ".local" is itself six characters long, so a longer name has something in front of it.
    return name.size() > 6 && name.ends_with(".local");
}

namespace {

struct Announcement {
    std::uint64_t owner;
    ServiceRecord record;
    ServiceAddress address;
};

struct Watcher {
    std::uint64_t id;
    std::string type;
    ServiceDirectory::OnResults onResults;
};

} // namespace

struct InProcessServiceDirectory::Table {
    // Held while a change is made and its result sets delivered, so browsers
    // see the changes in order; never taken by a delivery itself.
    std::mutex deliveryMutex;
    std::mutex mutex;
    std::list<Announcement> announcements;
    std::list<Watcher> watchers;
    std::uint64_t nextID { 1 };

    // The caller holds `mutex`; this does not take it.
    std::vector<ServiceRecord> recordsOf(const std::string& type)
    {
        std::vector<ServiceRecord> records;
        for (const auto& announcement : announcements) {
            if (announcement.record.type == type)
                records.push_back(announcement.record);
        }
        return records;
    }

    // The caller holds deliveryMutex.
    void deliver(const std::string& type)
    {
        // Callbacks are copied out and run without `mutex`, so one may call resolve. It must not
        // advertise, withdraw, browse or destroy a browse of this directory, as these wait for the
        // `deliveryMutex` its own thread already holds.
        std::vector<std::pair<ServiceDirectory::OnResults, std::vector<ServiceRecord>>> calls;
        {
            std::lock_guard lock(mutex);
            for (const auto& watcher : watchers) {
                if (watcher.type == type)
                    calls.emplace_back(watcher.onResults, recordsOf(type));
            }
        }
        for (const auto& [onResults, records] : calls)
            onResults(records);
    }

    // An owner announces under a single type, so remembering one is enough. It stays empty when
    // the owner had nothing announced, and then no watcher is called.
    void withdraw(std::uint64_t owner)
    {
        std::lock_guard delivery(deliveryMutex);
        std::string type;
        {
            std::lock_guard lock(mutex);
            for (auto it = announcements.begin(); it != announcements.end();) {
                if (it->owner != owner) {
                    ++it;
                    continue;
                }
                type = it->record.type;
                it = announcements.erase(it);
            }
        }
        if (!type.empty())
            deliver(type);
    }
};

namespace {

class InProcessAdvertiser final : public MeshServiceAdvertiser {
public:
    InProcessAdvertiser(std::shared_ptr<InProcessServiceDirectory::Table> table, std::string host, std::string type)
        : m_table(std::move(table))
        , m_host(std::move(host))
        , m_type(std::move(type))
    {
        std::lock_guard lock(m_table->mutex);
        // Owners and watchers draw from the same counter.
        m_owner = m_table->nextID++;
    }
    ~InProcessAdvertiser() override { withdraw(); }

    void advertise(std::uint16_t port, const std::string& serviceName, const std::map<std::string, std::string>& txtRecord) override
    {
        // Has to come before `deliveryMutex` is locked below, because it locks that mutex itself.
        // Announcing again therefore gives watchers two sets, first without the old record and
        // then with the new one.
        withdraw();
        ServiceRecord record;
        record.instance = serviceName;
        record.type = m_type;
        record.interfaceIndex = 1;
        record.txt = txtRecord;
        std::lock_guard delivery(m_table->deliveryMutex);
        {
            std::lock_guard lock(m_table->mutex);
            m_table->announcements.push_back({ m_owner, record, { m_host, port } });
        }
        m_table->deliver(record.type);
    }
    void withdraw() override { m_table->withdraw(m_owner); }

private:
    std::shared_ptr<InProcessServiceDirectory::Table> m_table;
    const std::string m_host;
    const std::string m_type;
    std::uint64_t m_owner { 0 };
};

class InProcessBrowse final : public ServiceBrowse {
public:
    InProcessBrowse(std::shared_ptr<InProcessServiceDirectory::Table> table, std::uint64_t id)
        : m_table(std::move(table))
        , m_id(id)
    {
    }
    // Waits for a delivery in progress, so the callback is not called once this has returned.
    ~InProcessBrowse() override
    {
        std::lock_guard delivery(m_table->deliveryMutex);
        std::lock_guard lock(m_table->mutex);
        m_table->watchers.remove_if([this](const Watcher& watcher) { return watcher.id == m_id; });
    }

private:
    std::shared_ptr<InProcessServiceDirectory::Table> m_table;
    const std::uint64_t m_id;
};

} // namespace

InProcessServiceDirectory::InProcessServiceDirectory()
    : m_table(std::make_shared<Table>())
{
}

InProcessServiceDirectory::~InProcessServiceDirectory() = default;

std::shared_ptr<MeshServiceAdvertiser> InProcessServiceDirectory::advertiser(const std::string& host, const std::string& type)
{
    return std::make_shared<InProcessAdvertiser>(m_table, host, type);
}

// The first set is delivered on the caller's thread before this returns, even when it is empty.
std::expected<std::unique_ptr<ServiceBrowse>, std::string> InProcessServiceDirectory::browse(const std::string& type, OnResults onResults)
{
    std::lock_guard delivery(m_table->deliveryMutex);
    std::uint64_t id = 0;
    std::vector<ServiceRecord> current;
    {
        std::lock_guard lock(m_table->mutex);
        id = m_table->nextID++;
        // Registering and copying the records under one lock means no announcement is missed in
        // between, and `deliveryMutex` keeps a later set from arriving ahead of this first one.
        m_table->watchers.push_back({ id, type, onResults });
        current = m_table->recordsOf(type);
    }
    onResults(current);
    return std::make_unique<InProcessBrowse>(m_table, id);
}

// Returns the first announcement with the same type and instance; domain and interface are not
// compared.
std::optional<ServiceAddress> InProcessServiceDirectory::resolve(const ServiceRecord& record)
{
    std::lock_guard lock(m_table->mutex);
    for (const auto& announcement : m_table->announcements) {
        if (announcement.record.type == record.type && announcement.record.instance == record.instance)
            return announcement.address;
    }
    return std::nullopt;
}

} // namespace kiv::mesh
