#pragma once

#include "KivBase/Channel.h"
#include "KivModXPC/Messages.h"

#include <atomic>
#include <cstddef>
#include <optional>

namespace kiv::modhost {

// Messages waiting for the work thread. A module that is slow to return
// would otherwise let pointer motion pile up without end: waiting mouse moves,
// drags and render sizes are replaced by the newest of their kind, and other
// input is dropped while the queue holds `kMaxWaiting` items. Requests
// (load, invoke, shutdown) are never dropped.
class WorkQueue {
public:
    static constexpr std::size_t kMaxWaiting = 1000;

    enum class Submitted {
        queued,
        droppedFirstOfBurst, // the caller logs once per burst
        dropped,
        closed,
    };

    Submitted submit(modxpc::ParentToChild message);
    std::optional<modxpc::ParentToChild> next() { return m_items.pop(); }
    void close() { m_items.close(); }
    std::size_t waiting() const { return m_items.size(); }

private:
    Channel<modxpc::ParentToChild> m_items;
    bool m_dropping { false };
};

} // namespace kiv::modhost
