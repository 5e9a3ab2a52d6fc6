#pragma once

// Running brains with the mesh switched on: the switch written to a brain's
// settings folder before it starts (its listener on any free port of
// 127.0.0.1), its status as the gateway answers it, and two such brains in
// one process, each on its own folders and ports, as two nodes.

#include "RunningBrain.h"

#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivUserDefaults/UserDefaults.h"

#include <functional>

namespace kiv::brain::test {

// `discovery`: where the brain announces its node and finds the others;
// brains given one directory see each other. None: the default (the
// machine's avahi-daemon, which finds nothing here).
inline RunningBrain::Setup meshOn(std::function<void(RunningBrain&)> more = {}, std::shared_ptr<mesh::ServiceDirectory> discovery = nullptr)
{
    RunningBrain::Setup setup;
    if (discovery)
        setup.adjust = [discovery](BrainOptions& options) { options.meshDiscovery = discovery; };
    setup.script = [more](RunningBrain& running) {
        defaults::UserDefaults settings(running.settings.path() + "/ai.qavo.Kiv.json");
        ASSERT_TRUE(settings.setBool("kiv.mesh.runtimeEnabled", true));
        ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
        if (more)
            more(running);
    };
    return setup;
}

inline nlohmann::json meshStatus(RunningBrain& running)
{
    auto answer = running.get("/v1/mesh/status");
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return nlohmann::json::parse(answer.body, nullptr, false);
}

inline mesh::MeshRuntime& nodeOf(RunningBrain& running) { return *running.brain->context().mesh->runtime; }

struct TwoMeshBrains {
    RunningBrain a { meshOn() };
    RunningBrain b { meshOn() };
};

// Two brains that find each other through one directory of this process.
struct TwoNeighbourBrains {
    std::shared_ptr<mesh::InProcessServiceDirectory> directory = std::make_shared<mesh::InProcessServiceDirectory>();
    RunningBrain a { meshOn({}, directory) };
    RunningBrain b { meshOn({}, directory) };
};

} // namespace kiv::brain::test
