#pragma once

#include "KivAppControl/KivAppSchema.h"
#include "KivAppControl/KivAppValue.h"
#include "KivBase/Error.h"

#include <functional>
#include <string>

namespace kiv::appcontrol {

// An app the assistant can read and drive. Every member is called on the
// main thread only, so an adopter needs no lock against these calls. The
// three operations return the app's whole state; a failure carries the
// description the language model sees (usually a KivAppControlError's).
class KivControllableApp {
public:
    virtual ~KivControllableApp() = default;

    // Stable for the life of the instance; the registry's key.
    virtual std::string appId() const = 0;
    virtual std::string displayName() const = 0;
    virtual KivAppSchema schema() const = 0;

    virtual Expected<KivAppState> getState() = 0;
    // Receives only the keys to change (dot paths allowed).
    virtual Expected<KivAppState> applyPatch(const KivAppState& patch) = 0;
    virtual Expected<KivAppState> invoke(const std::string& action, const KivAppState& args) = 0;

    // Completes on the main thread, possibly later: an action that waits for
    // the person (a confirmation) answers only once they did. The app-control
    // tools call this one; the default runs invoke() at once.
    using InvokeCompletion = std::function<void(Expected<KivAppState>)>;
    virtual void invokeLater(const std::string& action, const KivAppState& args, InvokeCompletion done) { done(invoke(action, args)); }
};

} // namespace kiv::appcontrol
