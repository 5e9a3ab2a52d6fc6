#pragma once

#include "KivVoice/SpeechBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::voice::testing {

// A speech recogniser whose partial results the test scripts: `say` hands
// the current listening period's handler a transcript, as a real recogniser
// would from its own thread. The buffers each period was fed are kept.
class ScriptedSpeechBackend final : public SpeechBackend {
public:
    class Task final : public SpeechRecognitionTask {
    public:
        explicit Task(ResultHandler handler)
            : m_handler(std::move(handler))
        {
        }
        void append(const PCMBuffer& buffer) override
        {
            std::lock_guard lock(m_mutex);
            buffers.push_back(buffer);
        }
        void endAudio() override { audioEnded = true; }
        void cancel() override
        {
            std::lock_guard lock(m_mutex);
            cancelled = true;
        }
        void say(const std::string& transcript)
        {
            std::lock_guard lock(m_mutex);
            if (!cancelled)
                m_handler(transcript);
        }

        std::vector<PCMBuffer> buffers;
        bool audioEnded { false };
        bool cancelled { false };

    private:
        std::mutex m_mutex;
        ResultHandler m_handler;
    };

    bool available { true };
    std::vector<std::shared_ptr<Task>> tasks;

    bool isAvailable() const override { return available; }
    std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler onResult) override
    {
        tasks.push_back(std::make_shared<Task>(std::move(onResult)));
        return tasks.back();
    }

    // Speaks into the newest listening period.
    void say(const std::string& transcript) { tasks.back()->say(transcript); }
};

} // namespace kiv::voice::testing
