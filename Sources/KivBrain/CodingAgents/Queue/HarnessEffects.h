#pragma once

#include "KivBase/Error.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"

#include <string>

namespace kiv::brain {

// What the task queue sets going in the coding-agent engine on each
// transition: the task's artifact custody, opening an app the task built, and
// the working-folder file stream. The queue waits only for the task's files
// to be written; the rest goes elsewhere and reports its own failures.
// Every call does nothing until the engine supplies its own.
class HarnessEffects {
public:
    virtual ~HarnessEffects() = default;

    // Creates the task's artifact folder and writes its prompt there before
    // it answers: a task whose files were refused is not queued.
    [[nodiscard]] virtual Expected<void> registerTask(const CCTask&) { return {}; }
    // Writes the result (or, without success, the error) and the closing snapshot.
    virtual void completeTask(const CCTask&, const std::string& /*result*/, bool /*success*/) { }
    virtual void openAppIfDetected(const CCTask&, const std::string& /*result*/) { }
    // Both called on the main thread.
    virtual void startFileStream(const std::string& /*workingDirectory*/, const std::string& /*taskID*/) { }
    virtual void stopFileStream() { }
};

} // namespace kiv::brain
