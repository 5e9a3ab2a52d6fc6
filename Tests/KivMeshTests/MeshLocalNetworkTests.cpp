// Whether this node can see the local network: the probe over a directory
// whose browse the test drives by hand, over the machine's Avahi client with
// no daemon to reach, and over the in-process directory; and the firewall
// detector, whose tool this system does not have.

#include "KivBase/Scheduler.h"
#include "KivMesh/Discovery/AvahiServiceDirectory.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/FirewallDetector.h"
#include "KivMesh/Runtime/MeshLocalNetworkPermission.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::mesh {
namespace {

using namespace std::chrono_literals;
using Kind = MeshLocalNetworkPermission::State::Kind;
using State = MeshLocalNetworkPermission::State;

// A directory whose browses the test answers: each browse is recorded, and
// the test delivers result sets to the newest one.
class HandDrivenDirectory final : public ServiceDirectory {
public:
    // The handle stands for a running browse. Its destructor lowers the directory's count, so a
    // test can see whether the permission has let go of it. It refers to the directory, which
    // therefore has to outlive it.
    struct Browse final : ServiceBrowse {
        explicit Browse(HandDrivenDirectory& owner)
            : m_owner(owner)
        {
        }
        ~Browse() override { --m_owner.liveBrowses; }
        HandDrivenDirectory& m_owner;
    };

    // The probe has no use for an advertiser or for resolving, so both give empty answers here.
    std::shared_ptr<MeshServiceAdvertiser> advertiser(const std::string&, const std::string&) override { return nullptr; }
    // Each browse replaces deliver, so a test that wants to answer an older one has to copy its
    // callback first. Destroying the handle does not clear deliver, which is how results can still
    // be sent after a browse has ended.
    std::expected<std::unique_ptr<ServiceBrowse>, std::string> browse(const std::string& type, OnResults onResults) override
    {
        types.push_back(type);
        deliver = std::move(onResults);
        ++liveBrowses;
        return std::make_unique<Browse>(*this);
    }
    std::optional<ServiceAddress> resolve(const ServiceRecord&) override { return std::nullopt; }

    // Runs the newest browse's callback on the test's thread, so its effect is there when this
    // returns. A browse must have been started before.
    void report(std::vector<std::string> instances)
    {
        std::vector<ServiceRecord> records;
        for (auto& instance : instances) {
            ServiceRecord record;
            record.instance = std::move(instance);
            record.type = MeshLocalNetworkPermission::serviceType;
            records.push_back(std::move(record));
        }
        deliver(records);
    }

    std::vector<std::string> types;
    OnResults deliver;
    int liveBrowses { 0 };
};

// The permission comes last because it is built from the directory and the scheduler and its log
// callback writes to lines. That callback captures this, so a Probe has to stay where it was
// constructed.
struct Probe {
    std::shared_ptr<HandDrivenDirectory> directory = std::make_shared<HandDrivenDirectory>();
    ManualScheduler scheduler;
    std::vector<std::string> lines;
    MeshLocalNetworkPermission permission { directory, scheduler, [this](const std::string& line) { lines.push_back(line); } };
};

TEST(MeshLocalNetworkPermission, AFirstResultGrantsAndSilenceIsSuspectedAfterSixSeconds)
{
    Probe granted;
    granted.permission.probe();
    granted.permission.probe();
    EXPECT_EQ(granted.directory->types, std::vector<std::string> { "_kiv-mesh._tcp" }) << "a probe in progress is not started again";
    EXPECT_EQ(granted.permission.state().kind, Kind::probing);
    granted.scheduler.advance(2s);
    granted.directory->report({});
    EXPECT_EQ(granted.permission.state().kind, Kind::probing) << "an empty set is no answer";
    granted.directory->report({ "peer" });
    // Two seconds and four more reach the six-second mark at which silence would be suspected. The
    // state must stay granted past it, and advancing also lets scheduled work, such as ending the
    // browse, run.
    granted.scheduler.advance(4s);
    EXPECT_EQ(granted.permission.state(), (State { Kind::granted, {} }));
    EXPECT_EQ(granted.directory->liveBrowses, 0) << "the browse ends once it has answered";
    EXPECT_EQ(granted.permission.bannerText(), std::nullopt);
    EXPECT_EQ(granted.lines.back(), "first mDNS result: peers on the local network are visible");

    Probe silent;
    silent.permission.probe();
    // Stops one millisecond short, so the next step pins the limit at exactly 6000 ms.
    silent.scheduler.advance(5999ms);
    EXPECT_EQ(silent.permission.state().kind, Kind::probing);
    silent.scheduler.advance(1ms);
    EXPECT_EQ(silent.permission.state(), (State { Kind::suspected, "no mDNS responses in 6s" }));
    EXPECT_EQ(silent.directory->liveBrowses, 0);
    silent.directory->report({ "late" });
    EXPECT_EQ(silent.permission.state().kind, Kind::suspected) << "the conclusion stands";
    EXPECT_EQ(silent.permission.bannerText(),
        "Mesh isn't finding peers. If another Kiv is on this network, check that avahi-daemon runs on both computers and that the firewall lets mDNS "
        "(UDP 5353) through.");
    // Two lines in all: the late result is neither acted on nor logged.
    EXPECT_EQ(silent.lines, (std::vector<std::string> { "mDNS browse started, waiting 6s for a first result",
                                "no mDNS results after 6s: the firewall or a stopped avahi-daemon may hide the peers" }));
}

TEST(MeshLocalNetworkPermission, ResetAbandonsTheProbeAndTheNextOneStartsAfresh)
{
    Probe probe;
    probe.permission.probe();
    probe.scheduler.advance(3s);
    // Copied before the reset so that the old browse can still be answered after it has been
    // abandoned.
    auto abandoned = probe.directory->deliver;
    probe.permission.reset();
    EXPECT_EQ(probe.permission.state().kind, Kind::unknown);
    EXPECT_EQ(probe.directory->liveBrowses, 0);
    // Thirteen seconds after the probe began, far beyond its six. A timer that survived the reset
    // would have fired by now.
    probe.scheduler.advance(10s);
    ServiceRecord late;
    late.instance = "peer";
    abandoned({ late });
    EXPECT_EQ(probe.permission.state().kind, Kind::unknown) << "neither the old timer nor the old browse decides";

    probe.permission.probe();
    EXPECT_EQ(probe.directory->types.size(), 2u);
    // The second probe gets a full six seconds of its own, counted from its start and not from the
    // first probe's.
    probe.scheduler.advance(6s);
    EXPECT_EQ(probe.permission.state().kind, Kind::suspected);
}

TEST(MeshLocalNetworkPermission, WithoutAnAvahiDaemonTheProbeIsDenied)
{
    test::TempDir empty;
    // The bus address points to a socket that does not exist in an empty folder. The outcome is
    // therefore the same on a machine where avahi-daemon runs. It has to be set before the
    // directory is created and probed.
    test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + empty.file("system_bus_socket"));
    ManualScheduler scheduler;
    std::vector<std::string> lines;
    MeshLocalNetworkPermission permission(std::make_shared<AvahiServiceDirectory>(), scheduler, [&](const std::string& line) { lines.push_back(line); });
    // The failure is known when probe() returns. No time is advanced, and no timer may be left in
    // the scheduler.
    permission.probe();
    EXPECT_EQ(permission.state(), (State { Kind::denied, "avahi-daemon not running" }));
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_EQ(lines, std::vector<std::string> { "mDNS browse failed, peers on the local network cannot be found: avahi-daemon not running" });
    const std::string banner = "Mesh can't see other computers — the Avahi service (avahi-daemon) is not running. Start it, then turn the mesh off and on.";
    EXPECT_EQ(permission.bannerText(), banner);
    EXPECT_EQ(permission.statusJSON(), (nlohmann::json { { "state", "denied" }, { "reason", "avahi-daemon not running" }, { "bannerText", banner } }));
    // A denial does not block another probe, and with the bus still out of reach the verdict is
    // the same.
    permission.probe();
    EXPECT_EQ(permission.state().kind, Kind::denied);
}

TEST(MeshLocalNetworkPermission, TheInProcessDirectoryGrantsOnItsFirstResult)
{
    auto directory = std::make_shared<InProcessServiceDirectory>();
    auto announced = directory->advertiser("127.0.0.1");
    // Announced before the probe, so the browse finds the peer straight away and the state is
    // granted when probe() returns, with no time advanced.
    announced->advertise(4100, "peer", {});
    ManualScheduler scheduler;
    MeshLocalNetworkPermission permission(directory, scheduler, [](const std::string&) { });
    permission.probe();
    EXPECT_EQ(permission.state().kind, Kind::granted);
    EXPECT_EQ(scheduler.pending(), 1u) << "only the browse's end is left, no timer";
    // Runs the one pending task and passes the six-second mark, and neither may change the state.
    scheduler.advance(6s);
    EXPECT_EQ(permission.state().kind, Kind::granted);
    // When granted, reason and bannerText are still present as null, so a reader of the JSON finds
    // the same keys as for a denial.
    EXPECT_EQ(permission.statusJSON(), (nlohmann::json { { "state", "granted" }, { "reason", nullptr }, { "bannerText", nullptr } }));
}

TEST(FirewallDetector, WithoutTheFirewallToolTheStateIsUnknown)
{
    // The expectations below hold only where the tool is absent, so the test stops here if it
    // exists.
    ASSERT_FALSE(std::filesystem::exists(FirewallDetector::toolPath));
    const auto state = FirewallDetector::stateForRunningApp();
    EXPECT_EQ(state, FirewallDetector::State::unknown("socketfilterfw not at expected path"));
    EXPECT_FALSE(state.shouldSurfaceBlockedBanner());
    EXPECT_EQ(state.statusJSON(), (nlohmann::json { { "state", "unknown" }, { "reason", "socketfilterfw not at expected path" } }));

    using Firewall = FirewallDetector::State::Kind;
    struct Case {
        const char* output;
        Firewall kind;
    };
    // "Permitted" wins when both words occur. The word "blocked" alone is not enough and stays
    // unknown, as does empty output, while a missing registration is a finding of its own, noRule.
    const Case cases[] = {
        { "The application /Applications/Kiv.app is permitted", Firewall::permitted },
        { "Incoming connection to the application is blocked", Firewall::blocked },
        { "app is permitted and blocked", Firewall::permitted },
        { "blocked", Firewall::unknown },
        { "The application does not exist in the firewall", Firewall::noRule },
        { "Not registered", Firewall::noRule },
        { "", Firewall::unknown },
    };
    for (const auto& each : cases) {
        const auto judged = FirewallDetector::judgeAppBlocked(each.output);
        EXPECT_EQ(judged.kind, each.kind) << each.output;
        // The banner is for a definite block only. Neither unknown nor noRule may raise it.
        EXPECT_EQ(judged.shouldSurfaceBlockedBanner(), each.kind == Firewall::blocked) << each.output;
    }
    EXPECT_EQ(FirewallDetector::judgeAppBlocked("?").reason, "unexpected socketfilterfw output");
}

} // namespace
} // namespace kiv::mesh
