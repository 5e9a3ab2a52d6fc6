#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kiv::canvas {

class CanvasStore;

enum class PropertyAccess {
    anyCaller,
    // Only the store's own operations assign it; everyone may read and observe.
    storeOnly,
};

// One observable property of the canvas store. Every assignment, also of an
// equal value, is announced to the will-change observers before it takes
// effect; the value observers then get the new value. Observers run on the
// store's thread, in the order they were added.
template <typename T, PropertyAccess Access = PropertyAccess::anyCaller>
class CanvasProperty {
public:
    using ObserverId = std::uint64_t;
    using WillChange = std::function<void()>;
    using ValueObserver = std::function<void(const T&)>;

    explicit CanvasProperty(T initial = T {})
        : m_value(std::move(initial))
    {
    }
    CanvasProperty(const CanvasProperty&) = delete;
    CanvasProperty& operator=(const CanvasProperty&) = delete;

    const T& get() const { return m_value; }
    const T* operator->() const { return &m_value; }

    void set(T value)
        requires(Access == PropertyAccess::anyCaller)
    {
        assign(std::move(value));
    }

    ObserverId onWillChange(WillChange observer) { return add(m_willChange, std::move(observer)); }
    ObserverId onValue(ValueObserver observer) { return add(m_valueObservers, std::move(observer)); }
    void removeObserver(ObserverId id)
    {
        std::erase_if(m_willChange, [id](const auto& entry) { return entry.first == id; });
        std::erase_if(m_valueObservers, [id](const auto& entry) { return entry.first == id; });
    }

private:
    friend class CanvasStore;
    // Lets the store's tests put a store-only field into the state the
    // store's operations leave it in.
    friend struct CanvasPropertyTestAccess;

    template <typename Observer>
    ObserverId add(std::vector<std::pair<ObserverId, Observer>>& list, Observer observer)
    {
        list.emplace_back(++m_lastId, std::move(observer));
        return m_lastId;
    }

    void assign(T value)
    {
        change([&value](T& current) { current = std::move(value); });
    }

    // Changes the value in place, announced as an assignment is, so a large
    // list is not copied to change one element.
    template <typename Change>
    void change(Change&& apply)
    {
        // Copies, so an observer may add or remove observers.
        for (auto [id, observer] : std::vector(m_willChange))
            observer();
        apply(m_value);
        if (m_afterAssign)
            m_afterAssign();
        for (auto [id, observer] : std::vector(m_valueObservers))
            observer(m_value);
    }

    T m_value;
    ObserverId m_lastId { 0 };
    std::vector<std::pair<ObserverId, WillChange>> m_willChange;
    std::vector<std::pair<ObserverId, ValueObserver>> m_valueObservers;
    // The store's rule that runs with every assignment (the content rule).
    std::function<void()> m_afterAssign;
};

} // namespace kiv::canvas
