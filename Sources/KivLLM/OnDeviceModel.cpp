/*
 * Both calls fail at once with the same fixed message, without reading the prompt or invoking the
 * snapshot handler.
 */
#include "KivLLM/OnDeviceModel.h"

namespace kiv::llm {

namespace {

constexpr const char* kUnavailable = "no on-device language model on this system";

} // namespace

Expected<std::string> UnavailableOnDeviceModel::respond(const std::string&)
{
    return fail(kUnavailable);
}

Expected<void> UnavailableOnDeviceModel::streamResponse(const std::string&, const SnapshotHandler&)
{
    return fail(kUnavailable);
}

} // namespace kiv::llm
