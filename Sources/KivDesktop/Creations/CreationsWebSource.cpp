/*
 * Forwards the web designer's reads, change notices and removals to the shared creations list,
 * keeping no copy of the items.
 */
#include "KivDesktop/Creations/CreationsWebSource.h"

#include "KivImageGen/CreationsList.h"

#include <algorithm>

namespace kiv::desktop {

CreationsWebSource::CreationsWebSource(std::shared_ptr<imagegen::CreationsList> list)
    : m_list(std::move(list))
{
}

std::vector<webdesigner::CreationItem> CreationsWebSource::items() const
{
    return m_list->items();
}

Subscription CreationsWebSource::onChange(std::function<void()> changed)
{
    // Other kinds of list change are dropped here. The lambda owns the callback and does not
    // capture this source.
    return m_list->observe([changed = std::move(changed)](imagegen::CreationsList::Change change) {
        if (change == imagegen::CreationsList::Change::items)
            changed();
    });
}

bool CreationsWebSource::remove(std::string_view id)
{
    // Looked up first because the caller is told whether the id was listed; an unknown id never
    // reaches the list's remove.
    const auto& listed = m_list->items();
    if (std::ranges::none_of(listed, [&](const imagegen::CreationItem& item) { return item.id == id; }))
        return false;
    m_list->remove(std::string(id));
    return true;
}

} // namespace kiv::desktop
