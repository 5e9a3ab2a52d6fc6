#pragma once

#include "KivAppleApps/InputInjector.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

struct DesktopControlError {
    enum class Kind {
        unknownKey,
        notTrusted,
    };
    Kind kind { Kind::notTrusted };
    // The key text exactly as the caller passed it.
    std::string key;

    std::string description() const;
};

// Moves the pointer, clicks, drags, scrolls, types and presses keys through
// one injector, posting every event at once with no delay. Calls run one at
// a time, so the events of one call never interleave with another's.
class DesktopControlDriver {
public:
    static constexpr int dragSteps = 12;
    static constexpr int maxClickCount = 3;

    struct Point {
        double x { 0 };
        double y { 0 };
    };
    struct Status {
        bool accessibilityTrusted { false };
        double screenWidth { 0 };
        double screenHeight { 0 };
    };
    using Result = std::expected<void, DesktopControlError>;

    explicit DesktopControlDriver(std::shared_ptr<InputInjector> injector);

    bool ensureTrusted(bool prompt);
    Status status();
    // The title of the window at the point, for the user's question.
    std::optional<std::string> windowTitleAt(Point at);
    Result mouseMove(Point to);
    Result click(Point at, const std::string& button, int count);
    Result drag(Point from, Point to, const std::string& button);
    Result scroll(std::int32_t dx, std::int32_t dy, std::optional<Point> at);
    Result type(const std::string& text);
    Result keyPress(const std::string& key, const std::vector<std::string>& modifiers);

    // 0 left, 1 right, 2 centre.
    static int mouseButton(std::string_view text);
    static const std::map<std::string, std::uint16_t, std::less<>>& namedKeys();
    static const std::map<std::string, std::uint16_t, std::less<>>& letterKeys();
    static std::uint64_t modifierFlags(const std::vector<std::string>& modifiers);

private:
    std::optional<DesktopControlError> trustGate();
    void post(InputEvent event);

    std::shared_ptr<InputInjector> m_injector;
    std::mutex m_sequence;
};

} // namespace kiv::appleapps
