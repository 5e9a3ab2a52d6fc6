/*
 * Decides what happens to a message when the work thread lags behind: replace a waiting one, drop
 * it or append it.
 */
#include "WorkQueue.h"

namespace kiv::modhost {

namespace {

using modxpc::InputEvent;
using modxpc::ParentToChild;

// The variant index that newer messages of the same kind replace, if any.
std::optional<std::size_t> coalescingKind(const ParentToChild& message)
{
    if (std::holds_alternative<ParentToChild::RenderSize>(message.value))
        return message.value.index();
    if (const auto* input = std::get_if<ParentToChild::Input>(&message.value)) {
        const auto& event = input->event.value;
        // The offset keeps event indexes apart from message indexes; without it a mouse move could
        // replace a waiting RenderSize whose index happened to be equal.
        if (std::holds_alternative<InputEvent::MouseMoved>(event) || std::holds_alternative<InputEvent::MouseDragged>(event))
            return 100 + event.index();
    }
    return std::nullopt;
}

} // namespace

WorkQueue::Submitted WorkQueue::submit(ParentToChild message)
{
    if (auto kind = coalescingKind(message)) {
        bool queued = m_items.pushReplacing(std::move(message), [&](const ParentToChild& waiting) { return coalescingKind(waiting) == kind; });
        return queued ? Submitted::queued : Submitted::closed;
    }
    // Only input is held to the limit. With 1000 items waiting, a first key press gives
    // droppedFirstOfBurst and the next one dropped, until a message gets past this check and ends
    // the burst.
    if (std::holds_alternative<ParentToChild::Input>(message.value) && m_items.size() >= kMaxWaiting) {
        bool first = !m_dropping;
        m_dropping = true;
        return first ? Submitted::droppedFirstOfBurst : Submitted::dropped;
    }
    m_dropping = false;
    return m_items.push(std::move(message)) ? Submitted::queued : Submitted::closed;
}

} // namespace kiv::modhost
