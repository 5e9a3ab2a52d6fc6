/*
 * Runs one callable on a worker thread, once per wake taken from a channel that request fills and
 * stop closes.
 */
#include "KivMemory/Migrations/EncoderCatchUp.h"

namespace kiv::memory {

EncoderCatchUp::EncoderCatchUp(Run run)
    : m_run(std::move(run))
{
    m_worker = std::jthread([this](std::stop_token stop) {
        while (m_wakes.pop(stop)) {
            if (stop.stop_requested())
                return;
            m_run();
        }
    });
}

EncoderCatchUp::~EncoderCatchUp() { stop(); }

void EncoderCatchUp::request()
{
    (void)m_wakes.pushReplacing(Wake {}, [](const Wake&) { return true; });
}

void EncoderCatchUp::stop()
{
    m_worker.request_stop();
    m_wakes.close();
    // No longer joinable after the first join, so the destructor can call stop again after an
    // explicit stop.
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace kiv::memory
