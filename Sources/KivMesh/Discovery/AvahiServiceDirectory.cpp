/*
 * Publishes, browses and resolves services through the Avahi client library, whose events arrive
 * on a poll thread of its own. The directory, its advertisers and its browses share one Client, so
 * the connection lasts until the last of them is gone. A browse turns each new service into a
 * resolver, stores the answer, and hands the whole current set to its callback on the poll thread.
 * Code on other threads takes the poll lock before it creates or frees Avahi objects.
 */
#include "KivMesh/Discovery/AvahiServiceDirectory.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

namespace kiv::mesh {

// Owns the poll loop and the connection. Fields may still be null when the constructor of the
// directory gives up halfway, so the destructor tests each one.
struct AvahiServiceDirectory::Client {
    AvahiThreadedPoll* poll { nullptr };
    AvahiClient* client { nullptr };

    // The order matters: stopping the thread first means no callback runs during the teardown, and
    // the loop goes last because the client has its watches registered there. It must not run on
    // the poll thread, which cannot wait for its own end.
    ~Client()
    {
        if (poll)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_threaded_poll_free(poll);
    }

    // Calls into the client from outside its poll thread hold this.
    struct Lock {
        // Callbacks already run with the loop locked, which is why onBrowse and onResolve do not
        // take this.
        explicit Lock(AvahiThreadedPoll* poll)
            : m_poll(poll)
        {
            avahi_threaded_poll_lock(m_poll);
        }
        ~Lock() { avahi_threaded_poll_unlock(m_poll); }
        AvahiThreadedPoll* m_poll;
    };
};

namespace {

// The longest that resolve blocks its caller while waiting for an answer.
constexpr std::chrono::seconds resolveTimeout { 5 };

// A link-local IPv6 address is only dialable with its interface.
std::string printed(const AvahiAddress& address, AvahiIfIndex interface)
{
    char text[AVAHI_ADDRESS_STR_MAX] {};
    avahi_address_snprint(text, sizeof text, &address);
    std::string host = text;
    // For example, fe80::1 seen on interface 3 becomes fe80::1%3, while other addresses stay bare.
    if (address.proto == AVAHI_PROTO_INET6 && host.starts_with("fe80:"))
        host.append("%").append(std::to_string(interface));
    return host;
}

std::map<std::string, std::string> txtMap(AvahiStringList* list)
{
    std::map<std::string, std::string> txt;
    for (auto* item = list; item; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        std::size_t size = 0;
        // The library allocates key and value for each item, so both are freed below. An item
        // without "=" has a null value and is kept as an empty string; of two items with the same
        // key, the later in the list wins.
        if (avahi_string_list_get_pair(item, &key, &value, &size) != 0)
            continue;
        txt[key] = value ? std::string(value, size) : std::string();
        avahi_free(key);
        avahi_free(value);
    }
    return txt;
}

class AvahiAdvertiser final : public MeshServiceAdvertiser {
public:
    AvahiAdvertiser(std::shared_ptr<AvahiServiceDirectory::Client> client, std::string type)
        : m_client(std::move(client))
        , m_type(std::move(type))
    {
    }
    ~AvahiAdvertiser() override { withdraw(); }

    // Replaces what this advertiser published before. Failures are not reported to the caller: the
    // group is freed and nothing stays published.
    void advertise(std::uint16_t port, const std::string& serviceName, const std::map<std::string, std::string>& txtRecord) override
    {
        AvahiServiceDirectory::Client::Lock lock(m_client->poll);
        freeGroup();
        m_group = avahi_entry_group_new(m_client->client, nullptr, nullptr);
        if (!m_group)
            return;
        AvahiStringList* txt = nullptr;
        // Each call returns the new head of the list, so the result has to be carried into the
        // next one.
        for (const auto& [key, value] : txtRecord)
            txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        // The null domain and host select the daemon's defaults, and the unspecified interface and
        // protocol publish on all of them. The group copies the TXT list, so ours is freed right
        // after, whether or not this worked.
        const int added = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), serviceName.c_str(), m_type.c_str(), nullptr, nullptr, port, txt);
        avahi_string_list_free(txt);
        // Nothing is announced until the commit.
        if (added < 0 || avahi_entry_group_commit(m_group) < 0)
            freeGroup();
    }

    void withdraw() override
    {
        AvahiServiceDirectory::Client::Lock lock(m_client->poll);
        freeGroup();
    }

private:
    void freeGroup()
    {
        if (m_group)
            avahi_entry_group_free(m_group);
        m_group = nullptr;
    }

    std::shared_ptr<AvahiServiceDirectory::Client> m_client;
    const std::string m_type;
    AvahiEntryGroup* m_group { nullptr };
};

// One service seen on one interface and protocol. The same service reachable over IPv4 and IPv6
// gives two of these, and so two records in a result set.
struct Found {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    ServiceRecord record;
    ServiceAddress address;
};

class AvahiBrowse final : public ServiceBrowse {
public:
    AvahiBrowse(std::shared_ptr<AvahiServiceDirectory::Client> client, ServiceDirectory::OnResults onResults)
        : m_client(std::move(client))
        , m_onResults(std::move(onResults))
    {
    }
    // Under the lock no callback is running, and after the frees none can come with this object as
    // its context. The lock is released at the end of the body, before `m_client` lets go of the
    // poll it belongs to.
    ~AvahiBrowse() override
    {
        AvahiServiceDirectory::Client::Lock lock(m_client->poll);
        for (auto* resolver : m_resolvers)
            avahi_service_resolver_free(resolver);
        if (m_browser)
            avahi_service_browser_free(m_browser);
    }

    // Separate from the constructor so that a failure can be returned. Events may reach the
    // callback as soon as the lock is released, even before browse has returned.
    bool start(const std::string& type)
    {
        AvahiServiceDirectory::Client::Lock lock(m_client->poll);
        m_browser = avahi_service_browser_new(
            m_client->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr, AvahiLookupFlags(0), &AvahiBrowse::onBrowse, this);
        return m_browser != nullptr;
    }

private:
    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
        const char* type, const char* domain, AvahiLookupResultFlags, void* context)
    {
        auto& self = *static_cast<AvahiBrowse*>(context);
        if (event == AVAHI_BROWSER_NEW) {
            // A new service is not reported yet, since its address and TXT data come with the
            // resolver's answer. That answer cannot overtake the push_back, because it is
            // delivered on this same thread.
            if (auto* resolver = avahi_service_resolver_new(self.m_client->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                    AvahiLookupFlags(0), &AvahiBrowse::onResolve, context))
                self.m_resolvers.push_back(resolver);
            return;
        }
        if (event == AVAHI_BROWSER_REMOVE) {
            {
                std::lock_guard lock(self.m_mutex);
                // Interface and protocol are compared too, so losing the IPv4 sighting leaves the
                // IPv6 one in place.
                self.m_found.remove_if([&](const Found& found) {
                    return found.interface == interface && found.protocol == protocol && found.record.instance == name && found.record.domain == domain;
                });
            }
            self.deliver();
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
        const char* type, const char* domain, const char*, const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
        void* context)
    {
        auto& self = *static_cast<AvahiBrowse*>(context);
        // Taken off the list before the callback runs, so the destructor does not free this
        // resolver a second time.
        self.m_resolvers.remove(resolver);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            Found found { interface, protocol, {}, { printed(*address, interface), port } };
            found.record.instance = name;
            found.record.type = type;
            found.record.domain = domain;
            found.record.interfaceIndex = interface;
            found.record.txt = txtMap(txt);
            {
                std::lock_guard lock(self.m_mutex);
                self.m_found.push_back(std::move(found));
            }
            self.deliver();
        }
        // Freed after its first answer, found or failed. A resolver left alive would report later
        // changes, and each would add another entry for the same service.
        avahi_service_resolver_free(resolver);
    }

    // The records are copied under the mutex and passed on after it is released, so the callback
    // never runs with it held. A slow callback holds up every other Avahi event.
    void deliver()
    {
        std::vector<ServiceRecord> records;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& found : m_found)
                records.push_back(found.record);
        }
        m_onResults(records);
    }

    std::shared_ptr<AvahiServiceDirectory::Client> m_client;
    const ServiceDirectory::OnResults m_onResults;
    AvahiServiceBrowser* m_browser { nullptr };
    // Touched only on the poll thread or under its lock.
    std::list<AvahiServiceResolver*> m_resolvers;
    std::mutex m_mutex;
    std::list<Found> m_found;
};

class SilentAdvertiser final : public MeshServiceAdvertiser {
public:
    void advertise(std::uint16_t, const std::string&, const std::map<std::string, std::string>&) override { }
    void withdraw() override { }
};

} // namespace

// `m_client` is set only when every step has worked, so a null one means unavailable throughout
// this class. On an early return the local Client frees whatever was already made.
AvahiServiceDirectory::AvahiServiceDirectory()
{
    auto client = std::make_shared<Client>();
    client->poll = avahi_threaded_poll_new();
    if (!client->poll) {
        m_unavailable = "avahi_threaded_poll_new failed";
        return;
    }
    int error = 0;
    client->client = avahi_client_new(avahi_threaded_poll_get(client->poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (!client->client) {
        m_unavailable = error == AVAHI_ERR_NO_DAEMON ? std::string("avahi-daemon not running") : std::string(avahi_strerror(error));
        return;
    }
    if (avahi_threaded_poll_start(client->poll) < 0) {
        m_unavailable = "avahi_threaded_poll_start failed";
        return;
    }
    m_client = std::move(client);
}

AvahiServiceDirectory::~AvahiServiceDirectory() = default;

std::shared_ptr<MeshServiceAdvertiser> AvahiServiceDirectory::advertiser(const std::string&, const std::string& type)
{
    if (!m_client)
        return std::make_shared<SilentAdvertiser>();
    return std::make_shared<AvahiAdvertiser>(m_client, type);
}

std::expected<std::unique_ptr<ServiceBrowse>, std::string> AvahiServiceDirectory::browse(const std::string& type, OnResults onResults)
{
    if (!m_client)
        return std::unexpected(m_unavailable);
    auto browse = std::make_unique<AvahiBrowse>(m_client, std::move(onResults));
    if (!browse->start(type))
        return std::unexpected(std::string("avahi_service_browser_new failed: ") + avahi_strerror(avahi_client_errno(m_client->client)));
    return browse;
}

namespace {

// One look-up of a service's current address, answered on the poll thread.
struct PendingResolve {
    // Guards the answer between the poll thread and the waiting caller.
    std::mutex mutex;
    std::condition_variable answered;
    bool done { false };
    AvahiServiceResolver* resolver { nullptr };
    std::optional<ServiceAddress> address;

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char*, const char*,
        const char*, const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* context)
    {
        auto& self = *static_cast<PendingResolve*>(context);
        std::lock_guard lock(self.mutex);
        if (event == AVAHI_RESOLVER_FOUND && address)
            self.address = ServiceAddress { printed(*address, interface), port };
        avahi_service_resolver_free(resolver);
        // Tells resolve that there is nothing left to free.
        self.resolver = nullptr;
        self.done = true;
        self.answered.notify_all();
    }
};

} // namespace

// Blocks until the answer or the timeout. It must not be called from a results callback, since
// that runs on the poll thread which has to deliver the answer.
std::optional<ServiceAddress> AvahiServiceDirectory::resolve(const ServiceRecord& record)
{
    if (!m_client)
        return std::nullopt;
    PendingResolve pending;
    {
        // Held until `pending.resolver` is assigned, so the callback cannot clear it first. It has
        // to be released before the wait, or the callback could never run.
        Client::Lock lock(m_client->poll);
        // A record with index 0 names no interface, which Avahi writes as AVAHI_IF_UNSPEC rather
        // than 0.
        const AvahiIfIndex interface = record.interfaceIndex == 0 ? AVAHI_IF_UNSPEC : record.interfaceIndex;
        pending.resolver = avahi_service_resolver_new(m_client->client, interface, AVAHI_PROTO_UNSPEC, record.instance.c_str(), record.type.c_str(),
            record.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &PendingResolve::onResolve, &pending);
        if (!pending.resolver)
            return std::nullopt;
    }
    {
        std::unique_lock lock(pending.mutex);
        pending.answered.wait_for(lock, resolveTimeout, [&] { return pending.done; });
    }
    // `pending` lives on this stack, so the callback must be finished or impossible before
    // returning. Taking the lock waits for a running callback, and freeing an unanswered resolver
    // rules out a later one. An answer that slipped in just after the timeout is still returned.
    Client::Lock lock(m_client->poll);
    if (pending.resolver)
        avahi_service_resolver_free(pending.resolver);
    return pending.address;
}

} // namespace kiv::mesh
