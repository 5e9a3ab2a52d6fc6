// Finding and reaching peers on the local network: the browser's events from
// a directory's result sets, the folder directory's files, the LAN
// transport between real nodes on 127.0.0.1 through a shared in-process
// directory, the hedged race over transports and the channel pool.

#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshChannelPool.h"
#include "KivMesh/Transport/MeshConnectFallback.h"
#include "KivMesh/Transport/MeshLANBrowser.h"
#include "KivMesh/Transport/MeshTransportPreferenceCache.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>

namespace kiv::mesh {
namespace {

using Event = MeshLANBrowser::Event;

// Builds the record a directory would hand to a browser. Interface 1 and an empty TXT record are
// the defaults, so each call names just what matters to its case. The type has to be the one the
// browsers below are constructed with.
ServiceRecord browsed(std::string instance, int interfaceIndex = 1, std::map<std::string, std::string> txt = {})
{
    ServiceRecord record;
    record.instance = std::move(instance);
    record.type = "_kiv-mesh._tcp";
    record.interfaceIndex = interfaceIndex;
    record.txt = std::move(txt);
    return record;
}

// Takes what is queued at this moment and does not wait for more. That is enough for the browser
// tests because handleResults is called on the test's own thread. The transport test, whose events
// come from other threads, waits in nextDiscoveryEvent instead.
std::vector<Event> drainEvents(MeshLANBrowser::Events& events)
{
    std::vector<Event> taken;
    while (auto event = events.tryPop())
        taken.push_back(std::move(*event));
    return taken;
}

TEST(MeshLANBrowser, ResultSetsBecomeAppearedThenDisappearedEventsAndLateSubscribersGetTheCurrentPicture)
{
    MeshLANBrowser browser(std::make_shared<InProcessServiceDirectory>(), "_kiv-mesh._tcp");
    auto events = browser.events();
    // An empty set after no set at all is no change, so it must not produce an event.
    browser.handleResults({});
    EXPECT_TRUE(drainEvents(*events).empty());

    browser.handleResults({ browsed("alpha", 1, { { "owner_beacon", "b1" } }), browsed("beta") });
    EXPECT_EQ(drainEvents(*events).size(), 2u);

    // One set adds gamma and takes alpha away; alpha's TXT also changed, which alone says nothing.
    browser.handleResults({ browsed("beta", 1, { { "k", "new" } }), browsed("gamma") });
    // Held were alpha and beta, and the new set has beta and gamma. Gamma is reported as appeared
    // and then alpha as disappeared. Beta is in both sets, so its new TXT record gives no event,
    // and three names yield two events in this order.
    auto changed = drainEvents(*events);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].kind, Event::Kind::appeared);
    EXPECT_EQ(changed[0].endpoint.serviceName, "gamma");
    // The suffix %1 is the interface index that browsed() put in the record. The description of a
    // disappeared endpoint has neither the local domain nor the interface, so a subscriber has to
    // pair the two events by serviceName and not by description.
    EXPECT_EQ(changed[0].endpoint.endpoint.description(), "gamma._kiv-mesh._tcp.local.%1");
    EXPECT_EQ(changed[1].kind, Event::Kind::disappeared);
    EXPECT_EQ(changed[1].endpoint.serviceName, "alpha");
    EXPECT_TRUE(changed[1].endpoint.txtRecord.empty());
    EXPECT_EQ(changed[1].endpoint.endpoint.description(), "alpha._kiv-mesh._tcp.");

    // A new subscriber is sent the held results as events, here beta and then gamma. Beta's TXT
    // record is the changed one, which shows that a change without an event is still stored.
    auto late = browser.events();
    auto replay = drainEvents(*late);
    ASSERT_EQ(replay.size(), 2u);
    EXPECT_EQ(replay[0].endpoint.txtRecord, (std::map<std::string, std::string> { { "k", "new" } }));

    // Stopping is final: the open stream closes, a stream taken afterwards is closed from the
    // outset, and start() reports closed instead of browsing again.
    browser.stop();
    EXPECT_TRUE(events->isClosed());
    EXPECT_TRUE(browser.events()->isClosed());
    EXPECT_EQ(browser.start().error(), MeshTransportError::closed);
}

TEST(MeshLANBrowser, ResultsFromTheNetworkAreScreened)
{
    MeshLANBrowser browser(std::make_shared<InProcessServiceDirectory>(), "_kiv-mesh._tcp");
    auto events = browser.events();
    // Two ways for a TXT record to be too large: 33 small entries, or a single value of 1300
    // characters. Either one costs the result its TXT record, but the result itself is still
    // reported.
    std::map<std::string, std::string> large;
    for (int key = 0; key < 33; ++key)
        large["k" + std::to_string(key)] = "v";
    std::map<std::string, std::string> long_ { { "k", std::string(1300, 'x') } };
    // The same name under two interfaces is two results.
    browser.handleResults({ browsed(std::string(64, 'n')), browsed(std::string(63, 'n')), browsed("wide", 1, large), browsed("long", 1, long_),
        browsed("wide", 2, { { "ok", "1" } }) });
    // Five results go in and four come out. The name of 64 characters is dropped whole, while 63,
    // the longest label DNS allows, passes. The name "wide" counts twice, once for each interface.
    auto seen = drainEvents(*events);
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& event : seen) {
        EXPECT_LE(event.endpoint.serviceName.size(), 63u);
        // Interface 1 holds the 63-character name, which had no TXT record, and the two results
        // whose TXT records were dropped. The second "wide" is on interface 2 with a small record,
        // so it is left out of this check.
        if (event.endpoint.endpoint.interfaceIndex == 1) {
            EXPECT_TRUE(event.endpoint.txtRecord.empty()) << event.endpoint.serviceName;
        }
    }
    // Address literals pass, and so do names under .local, with a trailing dot as well. A name in
    // another domain is refused, and so is ".local" with no label in front of it.
    EXPECT_TRUE(isDialableHost("192.168.1.5"));
    EXPECT_TRUE(isDialableHost("fe80::1"));
    EXPECT_TRUE(isDialableHost("studio.local."));
    EXPECT_FALSE(isDialableHost("studio.example.com"));
    EXPECT_FALSE(isDialableHost(".local"));
}

TEST(MeshLANTransport, ParseHostPortTakesThePortAfterTheLastColon)
{
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::uint16_t>> expected;
    };
    // Splitting at the last colon lets an IPv6 address stand without brackets: "fe80::1:4100"
    // gives host fe80::1 and port 4100. A leading plus is accepted in the port. No colon, an empty
    // port, trailing letters, a minus sign or 70000, which does not fit in 16 bits, give no
    // result.
    const Case cases[] = {
        { "192.168.1.5:4100", std::pair<std::string, std::uint16_t> { "192.168.1.5", 4100 } },
        { "fe80::1:4100", std::pair<std::string, std::uint16_t> { "fe80::1", 4100 } },
        { "studio.local:+80", std::pair<std::string, std::uint16_t> { "studio.local", 80 } },
        { "host", std::nullopt },
        { "host:", std::nullopt },
        { ":70000", std::nullopt },
        { "h:12a", std::nullopt },
        { "h:-1", std::nullopt },
    };
    for (const auto& item : cases) {
        auto parsed = LANTransport::parseHostPort(item.text);
        // This has to be an ASSERT: once both sides agree on having a value, the expected pair can
        // be dereferenced below whenever parsed is set.
        ASSERT_EQ(parsed.has_value(), item.expected.has_value()) << item.text;
        if (parsed) {
            EXPECT_EQ(parsed->host, item.expected->first) << item.text;
            EXPECT_EQ(parsed->port, item.expected->second) << item.text;
        }
    }
}

// A complete node with its own temporary folder, so each instance gets its own identity. The
// member order matters: keys needs the folder, and node needs the keys, the folder and notices.
// Destruction runs in reverse, so the node goes before what it uses. The constructor body runs
// after all members exist, which makes the identity ready before id() or lan() can be called.
struct LanNode {
    LanNode() { node.identity().initialize(); }
    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
    std::string id() { return node.identity().nodeID(); }
    // The transport is built on this node's io and identity. Callers keep it in a local declared
    // after the node, so it is destroyed first. The directory is passed in because sharing one is
    // what lets two nodes find each other.
    std::unique_ptr<LANTransport> lan(std::shared_ptr<ServiceDirectory> directory)
    {
        return std::make_unique<LANTransport>(node.io(), node.identity(), "desk", std::move(directory), LANTransport::Settings {});
    }
};

// Waits up to ten seconds for an event from another thread. An empty result lets the caller's
// ASSERT fail the test instead of hanging it.
std::optional<LANTransport::DiscoveryEvent> nextDiscoveryEvent(LANTransport::DiscoveryEvents& events)
{
    if (!events.waitFor(std::stop_token {}, std::chrono::seconds(10)))
        return std::nullopt;
    return events.tryPop();
}

TEST(MeshLANTransport, NodesSharingADirectoryFindAndDialEachOtherAndARespondingStrangerIsRefused)
{
    auto directory = std::make_shared<InProcessServiceDirectory>();
    LanNode a, b, c;
    auto lanA = a.lan(directory);
    auto lanB = b.lan(directory);
    // Subscribed before the start, so the first discoveries land in this stream.
    auto discovered = lanA->discoveryEvents();
    ASSERT_TRUE(lanA->start());
    ASSERT_TRUE(lanA->start()) << "a second start is a quiet no-op";
    // B needs a subscriber before anyone dials it, because a transport without one hangs up on
    // inbound channels, as C shows further down.
    auto inboundB = lanB->incoming();
    ASSERT_TRUE(lanB->start(std::map<std::string, std::string> { { "owner_beacon", "0123" } }));

    // A sees itself and B, with B's TXT record.
    std::map<std::string, LANTransport::DiscoveryEvent> seen;
    // Counts distinct names, not events. The two may come in either order, and a repeated event
    // for one name just overwrites its entry.
    while (seen.size() < 2) {
        auto event = nextDiscoveryEvent(*discovered);
        ASSERT_TRUE(event);
        seen[event->serviceName] = *event;
    }
    EXPECT_EQ(seen[b.id()].txtRecord.at("owner_beacon"), "0123");

    // Found by browsing: dialled there, although the given address is wrong.
    auto upper = b.id();
    // B is announced under id() as it stands, and the dial asks for it in upper case. The dial can
    // succeed only if the lookup among the browsed services ignores case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    auto channel = lanA->connect(PeerEndpoint::make(upper, std::nullopt, "127.0.0.1:1", std::nullopt, {}, std::nullopt), a.node.identity(), "desk");
    ASSERT_TRUE(channel) << channel.error().message;
    // Blocks until B's side has handed over the channel, which may be after connect has returned
    // on A's side. The result is an optional around a pointer, hence the double dereference below.
    auto accepted = inboundB->pop();
    ASSERT_TRUE(accepted);
    EXPECT_EQ((*accepted)->peerNodeID(), a.id());
    ASSERT_TRUE((*channel)->sendSigned("hello"));
    EXPECT_EQ((*accepted)->receiveSigned().value(), "hello");

    // C answers at B's address under another name: not B.
    auto lanC = c.lan(std::make_shared<InProcessServiceDirectory>());
    ASSERT_TRUE(lanC->start());
    // Read after a successful start, when the listener has its port. C has a directory of its own,
    // so A cannot find it by browsing and reaches it only through this port.
    const auto portC = std::to_string(*lanC->listenPort());
    // No announced service has this ID, so A falls back to the given address and reaches C. C
    // presents its own identity, which does not match the ID asked for, and the dial ends with
    // identityDocumentInvalid.
    auto stranger = lanA->connect(PeerEndpoint::make(std::string(32, 'e'), std::nullopt, "127.0.0.1:" + portC, std::nullopt, {}, std::nullopt),
        a.node.identity(), "desk");
    EXPECT_EQ(stranger.error(), MeshTransportError::identityDocumentInvalid);
    // The same unknown ID with an address that lacks its port, a form parseHostPort turns down.
    // With neither a browsed service nor a usable address there is nothing to dial, and the error
    // is notStarted.
    auto noRoute = lanA->connect(PeerEndpoint::make(std::string(32, 'e'), std::nullopt, "127.0.0.1:", std::nullopt, {}, std::nullopt),
        a.node.identity(), "desk");
    EXPECT_EQ(noRoute.error(), MeshTransportError::notStarted);

    // Nobody subscribes on C: its inbound channel is hung up on.
    auto toC = lanA->connect(PeerEndpoint::make(c.id(), std::nullopt, "127.0.0.1:" + portC, std::nullopt, {}, std::nullopt), a.node.identity(), "desk");
    // This time the ID is C's own, so the dial succeeds. The hang-up becomes visible only at the
    // first receive, which means a successful connect does not prove that anyone took the channel.
    ASSERT_TRUE(toC) << toC.error().message;
    EXPECT_FALSE((*toC)->receiveSigned());

    // Stopping B withdraws its announcement. The two earlier events are already off A's stream, so
    // the next one is B's departure. On B's side the inbound stream closes, the snapshot is
    // emptied, and a dial to A fails with closed although A is still announced.
    lanB->stop();
    auto gone = nextDiscoveryEvent(*discovered);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind, LANTransport::DiscoveryEvent::Kind::disappeared);
    EXPECT_EQ(gone->serviceName, b.id());
    EXPECT_TRUE(inboundB->isClosed());
    EXPECT_EQ(lanB->connect(PeerEndpoint::make(a.id(), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt), b.node.identity(), "desk").error(),
        MeshTransportError::closed);
    EXPECT_TRUE(lanB->discoveredSnapshot().empty());
}

TEST(FolderServiceDirectory, AnnouncementsArePrivateFilesThatAreFoundAndRemovedAtWithdrawal)
{
    kiv::test::TempDir home;
    // The folder does not exist yet. The directory has to create it, and the mode checked further
    // down is therefore the one it chose itself.
    const auto folder = home.path() + "/discovery";
    FolderServiceDirectory directory(folder);
    kiv::Channel<std::vector<ServiceRecord>> sets;
    // The callback passes each result set through a channel, so the test can block in pop() until
    // the next set arrives, whichever thread delivers it.
    auto browse = directory.browse("_kiv-mesh._tcp", [&](const std::vector<ServiceRecord>& records) { sets.push(records); });
    ASSERT_TRUE(browse) << browse.error();
    // A browse reports what is there at once, even when that is nothing. This set has to be taken
    // off first, or the pop after advertise would return it instead of the new announcement.
    EXPECT_TRUE(sets.pop()->empty());

    auto advertiser = directory.advertiser("127.0.0.1");
    advertiser->advertise(4100, "abc", { { "owner_beacon", "b" } });
    auto found = sets.pop();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].instance, "abc");
    EXPECT_EQ((*found)[0].txt.at("owner_beacon"), "b");
    // The address is put together from two calls: the host was given to advertiser() and the port
    // to advertise().
    auto address = directory.resolve((*found)[0]);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, "127.0.0.1");
    EXPECT_EQ(address->port, 4100);

    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask removes the file type bits from st_mode and keeps the permissions: 0700 leaves the
    // folder, and 0600 the file, to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        files.push_back(item.path().string());
    // One announcement is exactly one file. A temporary file left beside it would make the count
    // two.
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The empty set shows that the browse noticed the withdrawal, and the empty folder shows that
    // the file itself is gone and not merely ignored.
    advertiser->withdraw();
    EXPECT_TRUE(sets.pop()->empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The injected sleep returns at once and leaves, on the attempt's own thread,
// the delay that attempt was given.
thread_local double sleptFor = 0;
// An attempt whose thread never comes through here reads the initial 0. The expected 0.0 for the
// preferred transport therefore holds whether the race sleeps for zero seconds or skips the sleep.
void noteSleep(double seconds, std::stop_token) { sleptFor = seconds; }

TEST(MeshConnectFallback, TheRaceStartsThePreferredTransportFirstAndHedgesTheRest)
{
    std::mutex mutex;
    std::map<std::string, double> startedAfter;
    // The inner lambda copies id because the parameter is gone once failing() returns. The mutex
    // and the map are captured by reference, since they outlive the race, and the lock is needed
    // because the attempts write from their own threads.
    auto failing = [&](std::string id) {
        return MeshTransportAttempt<int> { id, [&, id](std::stop_token) -> MeshExpected<int> {
                                              std::lock_guard lock(mutex);
                                              startedAfter[id] = sleptFor;
                                              return meshFail(MeshTransportError::connectionLost);
                                          } };
    };
    const std::vector<MeshTransportAttempt<int>> attempts { failing("lan"), failing("tailscale"), failing("relay") };
    // Relay is last in the list but preferred, so it moves to the front and the others keep their
    // order. Each place adds half a second of delay: relay 0, lan 0.5, tailscale 1.0.
    auto all = MeshConnectFallback::race<int>(attempts, std::string("relay"), {}, noteSleep);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().kind, MeshConnectFallbackError::Case::allTransportsFailed);
    EXPECT_EQ(all.error().attempted, (std::vector<std::string> { "relay", "lan", "tailscale" }));
    EXPECT_EQ(startedAfter, (std::map<std::string, double> { { "relay", 0.0 }, { "lan", 0.5 }, { "tailscale", 1.0 } }));

    struct Order {
        const char* preference;
        std::vector<std::string> expected;
    };
    // The preference matches without regard to case. One that names no attempt, such as "quic",
    // leaves the list in its given order.
    for (const auto& [preference, expected] : { Order { "relay", { "relay", "lan", "tailscale" } }, Order { "LAN", { "lan", "tailscale", "relay" } },
             Order { "lan", { "lan", "tailscale", "relay" } }, Order { "quic", { "lan", "tailscale", "relay" } } }) {
        std::vector<std::string> order;
        for (const auto& item : MeshConnectFallback::reorder(attempts, std::string(preference)))
            order.push_back(item.transportID);
        EXPECT_EQ(order, expected) << preference;
    }
    EXPECT_EQ(MeshConnectFallback::race<int>({}, std::nullopt, {}, noteSleep).error().kind, MeshConnectFallbackError::Case::noTransports);

    // Two winners: the other success goes to cleanup once, before the race returns.
    std::latch bothReady(2);
    std::vector<int> cleaned;
    // The latch holds each attempt until the other has arrived too, so both are sure to succeed.
    // Without it the first could win before the second had started, and there would be nothing to
    // clean up.
    auto succeeding = [&](std::string id, int value) {
        return MeshTransportAttempt<int> { id, [&, value](std::stop_token) -> MeshExpected<int> {
                                              bothReady.arrive_and_wait();
                                              return value;
                                          } };
    };
    auto won = MeshConnectFallback::race<int>(
        { succeeding("lan", 1), succeeding("relay", 2) }, std::nullopt, [&](int late) { cleaned.push_back(late); }, noteSleep);
    ASSERT_TRUE(won);
    // Which attempt wins is left open. The test asks only that the value cleaned up is the one the
    // race did not return.
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_NE(cleaned[0], won->result);
}

TEST(MeshChannelPool, ConcurrentConnectsForOnePeerShareOneAttemptAndAReplacedChannelIsEvictedOnceTheNewIsCurrent)
{
    struct Channel {
        int number;
    };
    using Pointer = std::shared_ptr<Channel>;
    MeshChannelPool<Channel> pool;
    std::atomic<int> attempts { 0 };
    std::atomic<bool> secondCalling { false };
    // Keeps the first dial open until the second caller is on its way. The count of one attempt
    // below rests on that caller joining this dial before it returns.
    auto slowAttempt = [&]() -> MeshExpected<Pointer> {
        ++attempts;
        while (!secondCalling.load())
            std::this_thread::yield();
        // Lets the second caller get from its flag into the pool and join.
        for (int turn = 0; turn < 10000; ++turn)
            std::this_thread::yield();
        return std::make_shared<Channel>(Channel { 1 });
    };
    // Both results start as failures, so the check after the threads have ended cannot pass unless
    // each thread stored a success.
    MeshExpected<Pointer> fromUpper = meshFail(MeshTransportError::notStarted);
    MeshExpected<Pointer> fromLower = meshFail(MeshTransportError::notStarted);
    {
        // The wait for a first attempt makes sure this thread owns the dial before the second one
        // starts. Both threads are joined at the closing brace, after which their results can be
        // read without a lock.
        std::jthread upper([&] { fromUpper = pool.connect("ABC", slowAttempt, {}); });
        while (attempts.load() == 0)
            std::this_thread::yield();
        std::jthread lower([&] {
            secondCalling = true;
            fromLower = pool.connect("abc", slowAttempt, {});
        });
    }
    ASSERT_TRUE(fromUpper && fromLower);
    EXPECT_EQ(*fromUpper, *fromLower);
    EXPECT_EQ(attempts.load(), 1);
    // The peer was dialled as "ABC" and as "abc", and the pool holds one entry under the
    // lower-case form.
    EXPECT_EQ(pool.nodeIDs(), (std::set<std::string> { "abc" }));

    // A new channel: the old one is handed over once, when the new one is
    // current, so a loop ending with the old one cannot drop the new.
    std::vector<Pointer> evicted;
    Pointer currentDuringEviction;
    auto second = std::make_shared<Channel>(Channel { 2 });
    // The callback calls back into the pool, so an eviction has to run at a point where the pool
    // can answer current() and already has the new channel in place.
    auto replaced = pool.connect("abc", [&]() -> MeshExpected<Pointer> { return second; }, [&](const Pointer& old) {
        evicted.push_back(old);
        currentDuringEviction = pool.current("abc");
    });
    ASSERT_TRUE(replaced);
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0], *fromUpper);
    EXPECT_EQ(currentDuringEviction, second);
    EXPECT_EQ(pool.current("ABC"), second);

    // The same object again evicts nothing; a failure keeps the current one.
    evicted.clear();
    ASSERT_TRUE(pool.connect("abc", [&]() -> MeshExpected<Pointer> { return second; }, [&](const Pointer& old) { evicted.push_back(old); }));
    EXPECT_EQ(pool.connect("abc", []() -> MeshExpected<Pointer> { return meshFail(MeshTransportError::timeout); },
                  [&](const Pointer& old) { evicted.push_back(old); })
                  .error(),
        MeshTransportError::timeout);
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(pool.current("abc"), second);

    // A second peer, so that draining has two channels to hand over: number 2 under "abc" and
    // number 3 under "def". Each is passed on once, and afterwards a lookup gives null.
    ASSERT_TRUE(pool.connect("def", [] { return MeshExpected<Pointer>(std::make_shared<Channel>(Channel { 3 })); }, {}));
    int closed = 0;
    pool.drainAll([&](const Pointer&) { ++closed; });
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_EQ(pool.current("abc"), nullptr);
}

// What a peer's channel or a dial brings is weighed against the channel held:
// the loser is handed over, whichever it is, and who joined a dial gets the
// channel kept.
TEST(MeshChannelPool, AChannelThatDoesNotReplaceTheHeldOneIsHandedOverInstead)
{
    struct Channel {
        int number;
    };
    using Pointer = std::shared_ptr<Channel>;
    MeshChannelPool<Channel> pool;
    // Numbered channels let the list of losers below be read as plain integers.
    auto make = [](int number) { return std::make_shared<Channel>(Channel { number }); };
    // Odd numbers stand for the kept side's channels.
    auto oddStays = [](const Pointer& candidate, const Pointer& held) { return candidate->number % 2 == 1 || held->number % 2 == 0; };
    std::vector<int> evicted;
    // Every call below passes this same callback, so the list keeps the losers of offers and dials
    // in the order they were turned away.
    auto note = [&](const Pointer& loser) { evicted.push_back(loser->number); };

    auto first = make(1);
    EXPECT_EQ(pool.offer("abc", first, note, oddStays), first) << "nothing held: stored";
    // Candidate 2 is even and the held 1 is odd, so the rule says no. Channel 2 goes to the
    // callback and the caller gets channel 1. The next line does the same for the dialled channel
    // 4.
    EXPECT_EQ(pool.offer("ABC", make(2), note, oddStays), first);
    EXPECT_EQ(pool.connect("abc", [&] { return MeshExpected<Pointer>(make(4)); }, note, oddStays).value(), first);
    auto third = make(3);
    // Candidate 3 is odd and replaces channel 1, which is now the loser. The offer after it passes
    // no rule, so channel 1 comes back and 3 is handed over, giving 2, 4, 1, 3 in all.
    EXPECT_EQ(pool.connect("abc", [&] { return MeshExpected<Pointer>(third); }, note, oddStays).value(), third);
    EXPECT_EQ(pool.offer("abc", first, note), first) << "without a rule the newer replaces";
    EXPECT_EQ(evicted, (std::vector<int> { 2, 4, 1, 3 }));
    EXPECT_EQ(pool.current("abc"), first);
    EXPECT_EQ(pool.count(), 1u);
}

TEST(MeshTransportPreferenceCache, PeersInAnyCaseShareOnePreferenceAndThePathMonitorsFirstReportEmptiesIt)
{
    MeshTransportPreferenceCache cache;
    cache.recordSuccess("ABCD", "relay");
    EXPECT_EQ(cache.preferredTransport("abcd"), "relay");
    EXPECT_EQ(cache.size(), 1u);
    // A second start while monitoring is harmless, and the single stop() below is enough to end
    // it.
    cache.start();
    cache.start();
    EXPECT_TRUE(cache.isMonitoring());
    // The first report comes on the monitor's own thread right after the start.
    while (cache.size() != 0)
        std::this_thread::yield();
    // Recorded only after the first report has emptied the cache, since that report would
    // otherwise wipe this entry as well. Stopping the monitor keeps what is recorded.
    cache.recordSuccess("abcd", "lan");
    cache.stop();
    EXPECT_FALSE(cache.isMonitoring());
    EXPECT_EQ(cache.preferredTransport("ABCD"), "lan");
}

} // namespace
} // namespace kiv::mesh
