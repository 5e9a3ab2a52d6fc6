#pragma once

#include "KivBase/Subscription.h"
#include "KivImageLibrary/CreationItem.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {

using imagelibrary::CreationItem;

// The creations list as the web designer sees it: the list lives on the
// main queue, so `items` and `remove` are called there; a caller on another
// thread hops over (MainQueue::runAndWait).
class CreationsSource {
public:
    virtual ~CreationsSource() = default;
    // Newest first; each id at most once.
    virtual std::vector<CreationItem> items() const = 0;
    // Called on the main queue after every change of the list.
    virtual Subscription onChange(std::function<void()> changed) = 0;
    // True when `id` was listed and is now off the list (its files go in
    // the background); false when there was nothing to remove.
    virtual bool remove(std::string_view id) = 0;
};

// What the program holds until the creations list is joined to it: nothing.
class EmptyCreationsSource final : public CreationsSource {
public:
    std::vector<CreationItem> items() const override { return {}; }
    Subscription onChange(std::function<void()> changed) override
    {
        (void)changed;
        return {};
    }
    bool remove(std::string_view id) override
    {
        (void)id;
        return false;
    }
};

} // namespace kiv::webdesigner
