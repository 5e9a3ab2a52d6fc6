#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessEffects.h"
#include "KivBrain/CodingAgents/Custody/WorkingDirFileStream.h"

#include <memory>

namespace kiv::brain {

// The coding-agent engine's side of each task: the artifact custody keeps
// its folder, and the working-folder file stream follows the task the queue
// hands out until it ends.
class EngineTaskEffects final : public HarnessEffects {
public:
    EngineTaskEffects(std::shared_ptr<HarnessEffects> custody, std::shared_ptr<WorkingDirFileStream> fileStream)
        : m_custody(std::move(custody))
        , m_fileStream(std::move(fileStream))
    {
    }

    Expected<void> registerTask(const CCTask& task) override { return m_custody->registerTask(task); }
    void completeTask(const CCTask& task, const std::string& result, bool success) override { m_custody->completeTask(task, result, success); }
    void openAppIfDetected(const CCTask& task, const std::string& result) override { m_custody->openAppIfDetected(task, result); }
    void startFileStream(const std::string& workingDirectory, const std::string& taskID) override { m_fileStream->start(workingDirectory, taskID); }
    void stopFileStream() override { m_fileStream->stop(); }

private:
    std::shared_ptr<HarnessEffects> m_custody;
    std::shared_ptr<WorkingDirFileStream> m_fileStream;
};

} // namespace kiv::brain
