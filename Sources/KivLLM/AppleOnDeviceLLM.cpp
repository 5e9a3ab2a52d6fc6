/*
 * Joins a message and an optional system prompt into one prompt and runs it on the model, either
 * waiting for the full reply or handing snapshots on as a stream. Both paths check availability
 * first and report a failure only to the logger. The mutex guards the configuration alone; the
 * model pointer is set at construction and not reassigned, so it is read without the lock.
 */
#include "KivLLM/AppleOnDeviceLLM.h"

namespace kiv::llm {

// A null model is replaced by the unavailable one, so m_model is never null and the methods below
// use it unchecked.
AppleOnDeviceLLM::AppleOnDeviceLLM(Configuration configuration, std::shared_ptr<OnDeviceLanguageModel> model)
    : m_configuration(std::move(configuration))
    , m_model(model ? std::move(model) : std::make_shared<UnavailableOnDeviceModel>())
{
}

bool AppleOnDeviceLLM::isAvailable() const
{
    return m_model->isAvailable();
}

AppleOnDeviceLLM::Configuration AppleOnDeviceLLM::configuration() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

void AppleOnDeviceLLM::setConfiguration(Configuration configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
}

std::string AppleOnDeviceLLM::assemblePrompt(const std::string& message, const std::optional<std::string>& systemPrompt)
{
    if (!systemPrompt || systemPrompt->empty())
        return message;
    // "Be brief" with "Hi" gives "Be brief", a blank line, then "User: Hi"; without a system
    // prompt the message goes out unlabelled.
    return *systemPrompt + "\n\nUser: " + message;
}

std::optional<std::string> AppleOnDeviceLLM::send(const std::string& message, const std::optional<std::string>& systemPrompt)
{
    if (!m_model->isAvailable())
        return std::nullopt;
    // The model call runs unlocked so several sends can be in flight at once.
    std::string reply;
    Expected<void> result = m_model->streamResponse(std::nullopt, assemblePrompt(message, systemPrompt), std::nullopt,
        [&](const std::string& snapshot) {
            // Each snapshot is the whole reply so far, so it is assigned, not appended: "Hel" then
            // "Hello" leaves "Hello".
            reply = snapshot;
            return true;
        });
    if (result)
        return reply;
    if (auto logger = configuration().logger)
        logger("AppleOnDeviceLLM send failed: " + result.error().message);
    return std::nullopt;
}

TextStream AppleOnDeviceLLM::stream(const std::string& message, const std::optional<std::string>& systemPrompt)
{
    if (!m_model->isAvailable())
        return TextStream::finished();
    // The closure owns the model, the prompt and the current logger, so the stream does not depend
    // on this object staying alive.
    return TextStream([model = m_model, prompt = assemblePrompt(message, systemPrompt),
                          logger = configuration().logger](const TextStream::Yield& yield) {
        Expected<void> result = model->streamResponse(std::nullopt, prompt, std::nullopt, [&](const std::string& snapshot) {
            if (!snapshot.empty())
                yield(snapshot);
            return true;
        });
        if (!result && logger)
            logger("AppleOnDeviceLLM stream failed: " + result.error().message);
    });
}

} // namespace kiv::llm
