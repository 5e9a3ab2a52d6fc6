#pragma once

#include "KivWebDesigner/Gallery/CreationsSource.h"

#include <memory>

namespace kiv::imagegen {
class CreationsList;
}

namespace kiv::desktop {

// The program's one creations list as the web designer reads it, so its
// cards, galleries and tools show what the user's agents really made. Like
// the list, it is used on the main queue.
class CreationsWebSource final : public webdesigner::CreationsSource {
public:
    explicit CreationsWebSource(std::shared_ptr<imagegen::CreationsList> list);

    std::vector<webdesigner::CreationItem> items() const override;
    Subscription onChange(std::function<void()> changed) override;
    bool remove(std::string_view id) override;

private:
    std::shared_ptr<imagegen::CreationsList> m_list;
};

} // namespace kiv::desktop
