#include "KivDesktop/Creations/CreationsWebSource.h"

#include "KivImageGen/CreationsList.h"

#include <algorithm>

namespace kiv::desktop {

namespace {

webdesigner::CreationItem webItem(const imagegen::CreationItem& item)
{
    return { .id = item.id,
        .title = item.title,
        .filePath = item.filePath,
        .thumbnailPath = item.thumbnailPath,
        .width = item.width,
        .height = item.height,
        .backend = item.backend,
        .model = item.model,
        .createdAt = item.createdAt,
        .mediaType = item.mediaType,
        .prompt = item.prompt,
        .durationSeconds = item.durationSeconds };
}

} // namespace

CreationsWebSource::CreationsWebSource(std::shared_ptr<imagegen::CreationsList> list)
    : m_list(std::move(list))
{
}

std::vector<webdesigner::CreationItem> CreationsWebSource::items() const
{
    std::vector<webdesigner::CreationItem> listed;
    listed.reserve(m_list->items().size());
    for (const auto& item : m_list->items())
        listed.push_back(webItem(item));
    return listed;
}

Subscription CreationsWebSource::onChange(std::function<void()> changed)
{
    return m_list->observe([changed = std::move(changed)](imagegen::CreationsList::Change change) {
        if (change == imagegen::CreationsList::Change::items)
            changed();
    });
}

bool CreationsWebSource::remove(std::string_view id)
{
    const auto& listed = m_list->items();
    if (std::ranges::none_of(listed, [&](const imagegen::CreationItem& item) { return item.id == id; }))
        return false;
    m_list->remove(std::string(id));
    return true;
}

} // namespace kiv::desktop
