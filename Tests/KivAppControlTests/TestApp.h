/*
 * Gives the tests an app whose answers they steer through public fields. While failure is set,
 * reading, patching and invoking all answer with it; otherwise they answer with state. Nothing
 * here is locked, so calls must not overlap between threads.
 */
#pragma once

#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivControllableApp.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::appcontrol::test {

// A controllable app that records what reached it and answers from a state
// map the test sets.
class TestApp : public KivControllableApp {
public:
    TestApp(std::string id, std::string name)
        : m_id(std::move(id))
        , m_name(std::move(name))
    {
    }

    std::string appId() const override { return m_id; }
    std::string displayName() const override { return m_name; }
    KivAppSchema schema() const override { return appSchema; }

    Expected<KivAppState> getState() override
    {
        if (failure)
            return failure->failure();
        return state;
    }
    Expected<KivAppState> applyPatch(const KivAppState& patch) override
    {
        // Recorded before the failure check, so a refused patch still shows up in patches.
        patches.push_back(patch);
        if (failure)
            return failure->failure();
        // Keys are stored as they come: "a.b" becomes one flat key, with no dot-path merge, which
        // shows exactly what the caller passed on.
        for (const auto& [key, value] : patch)
            state[key] = value;
        return state;
    }
    Expected<KivAppState> invoke(const std::string& action, const KivAppState& args) override
    {
        invocations.emplace_back(action, args);
        if (failure)
            return failure->failure();
        // The action has no effect on state.
        return state;
    }

    KivAppSchema appSchema;
    KivAppState state;
    std::optional<KivAppControlError> failure;
    std::vector<KivAppState> patches;
    std::vector<std::pair<std::string, KivAppState>> invocations;

private:
    std::string m_id;
    std::string m_name;
};

} // namespace kiv::appcontrol::test
