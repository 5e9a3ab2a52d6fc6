/*
 * Drains a job queue on one thread until pop yields nothing, which the destructor brings about by
 * requesting stop and closing the queue.
 */
#include "KivSettings/SectionWorker.h"

namespace kiv::settings {

SectionWorker::SectionWorker()
    : m_thread([this](std::stop_token stop) {
        while (auto job = m_jobs.pop(stop))
            (*job)();
    })
{
}

SectionWorker::~SectionWorker()
{
    m_thread.request_stop();
    m_jobs.close();
    if (m_thread.joinable())
        m_thread.join();
}

void SectionWorker::run(std::function<void()> job)
{
    m_jobs.push(std::move(job));
}

} // namespace kiv::settings
