#pragma once

#include "KivBase/Channel.h"

#include <functional>
#include <thread>

namespace kiv::memory {

// Re-embeds the stored memories whose vectors another encoder made, on a
// thread of its own, each time it is asked: the memory index asks when it
// follows the local model server's encoder, so a memory stored while the
// server was away is found by meaning as soon as the server answers, not
// only after the next launch. Requests made while a run is under way fold
// into one more run.
class EncoderCatchUp {
public:
    using Run = std::function<void()>;

    explicit EncoderCatchUp(Run run);
    ~EncoderCatchUp();
    EncoderCatchUp(const EncoderCatchUp&) = delete;
    EncoderCatchUp& operator=(const EncoderCatchUp&) = delete;

    void request();
    // Waits for a run under way; later requests are dropped.
    void stop();

private:
    struct Wake { };

    Run m_run;
    Channel<Wake> m_wakes;
    std::jthread m_worker;
};

} // namespace kiv::memory
