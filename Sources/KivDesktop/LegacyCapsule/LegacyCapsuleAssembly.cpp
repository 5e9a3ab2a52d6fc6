/*
 * Registers the capsule among the desktop's own apps and connects its view model to the manifest
 * path and the paired peers. The constructor only adds a factory; the app and its view model are
 * created when those callbacks run. They capture this object and the core by reference, so both
 * have to outlive them.
 */
#include "KivDesktop/LegacyCapsule/LegacyCapsuleAssembly.h"

#include "KivBrain/Brain.h"
#include "KivBrain/Mesh/PairedMeshTrust.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivLegacyCapsule/LegacyCapsuleViewModel.h"

namespace kiv::desktop {

LegacyCapsuleAssembly::LegacyCapsuleAssembly(DesktopCore& core, BrainHost& brainHost)
    : m_brainHost(brainHost)
    , m_work(core.mainQueue)
{
    core.hooks.ownApps.emplace_back(std::string(kAppID), [this, &core] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(kAppID),
                                                   .displayName = "Legacy Capsule",
                                                   .icon = "key.radiowaves.forward",
                                                   .removable = false,
                                                   .viewSource = "qrc:/qt/qml/Kiv/LegacyCapsule/LegacyCapsuleView.qml" },
            core.mainQueue, core.controls, nullptr, [this, &core] {
                // The brain is looked up at each request for peers, not at registration, so one
                // started later is still found.
                return new capsule::LegacyCapsuleViewModel(manifestPath(core.layout), [this](auto done) {
                    // No running brain, or one without pairing: no peers.
                    m_work.run(
                        [brain = m_brainHost.brain()] {
                            auto* pairing = brain ? brain->hostedServices().pairingManager : nullptr;
                            return pairing ? brain::pairedPeerSnapshot(*pairing) : capsule::CapsuleModel::Peers {};
                        },
                        std::move(done));
                });
            });
    });
}

std::string LegacyCapsuleAssembly::manifestPath(const base::DataLayout& layout)
{
    // Joined as plain text, so a data directory of /srv/kiv gives
    // /srv/kiv/KIV/LegacyCapsule/legacy-capsule.json.
    return layout.data + "/KIV/LegacyCapsule/legacy-capsule.json";
}

} // namespace kiv::desktop
