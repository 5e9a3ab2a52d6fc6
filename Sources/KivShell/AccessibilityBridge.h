#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::shell {

// One element of an application's accessibility tree as the bridge reports it.
struct AXElementResult {
    struct Point {
        double x { 0 };
        double y { 0 };
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Frame {
        double x { 0 };
        double y { 0 };
        double width { 0 };
        double height { 0 };

        // Width and height are kept as magnitudes.
        static Frame fromRect(double x, double y, double width, double height);
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    std::string role;
    // The title when it is not empty, else the description, else empty.
    std::string label;
    std::string identifier;
    Frame frame;

    Point center() const;
    nlohmann::json toJson() const;
    // Every key is required, each of its own kind.
    static Expected<AXElementResult> fromJson(const nlohmann::json& value);
    friend bool operator==(const AXElementResult&, const AXElementResult&) = default;
};

// What the platform's accessibility interface offers the bridge. Elements are
// handles the backend hands out and understands.
class AccessibilityBackend {
public:
    using Element = std::uint64_t;

    enum class ActivationPolicy {
        regular,
        accessory,
        prohibited,
    };
    struct RunningApplication {
        int pid { 0 };
        std::string localizedName;
        ActivationPolicy policy { ActivationPolicy::regular };
    };

    virtual ~AccessibilityBackend() = default;
    virtual bool isTrusted() const = 0;
    // In the platform's order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<int> frontmostApplication() const = 0;
    virtual Element applicationElement(int pid) const = 0;
    // Nothing when the attribute is missing, fails or is not text.
    virtual std::optional<std::string> stringAttribute(Element element, std::string_view name) const = 0;
    // Nothing unless both a position and a size can be read.
    virtual std::optional<AXElementResult::Frame> frame(Element element) const = 0;
    // Nothing when the children cannot be read.
    virtual std::optional<std::vector<Element>> children(Element element) const = 0;
    virtual std::optional<Element> elementAtPosition(float x, float y) const = 0;
    virtual std::optional<int> processOf(Element element) const = 0;
};

// Linux has no accessibility interface the bridge can read: never trusted,
// so every query answers empty.
class UnavailableAccessibilityBackend final : public AccessibilityBackend {
public:
    bool isTrusted() const override { return false; }
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    std::optional<int> frontmostApplication() const override { return std::nullopt; }
    Element applicationElement(int) const override { return 0; }
    std::optional<std::string> stringAttribute(Element, std::string_view) const override { return std::nullopt; }
    std::optional<AXElementResult::Frame> frame(Element) const override { return std::nullopt; }
    std::optional<std::vector<Element>> children(Element) const override { return std::nullopt; }
    std::optional<Element> elementAtPosition(float, float) const override { return std::nullopt; }
    std::optional<int> processOf(Element) const override { return std::nullopt; }
};

// Reads the accessibility trees of running applications: the first element
// matching a role, a label and an identifier, an application's interactive
// controls, the element under a point. It only reads, never asks for the
// permission, and answers empty without it.
class AccessibilityBridge {
public:
    static constexpr int maxDepth = 20;
    static constexpr std::size_t findCap = 1;
    static constexpr std::size_t listCap = 200;

    explicit AccessibilityBridge(std::shared_ptr<const AccessibilityBackend> backend = std::make_shared<UnavailableAccessibilityBackend>());

    bool isTrusted() const;
    std::optional<AXElementResult> findElement(const std::optional<std::string>& appName, const std::optional<std::string>& role,
        const std::optional<std::string>& label, const std::optional<std::string>& identifier);
    std::vector<AXElementResult> listInteractiveElements(const std::optional<std::string>& appName);
    std::optional<AXElementResult> getElementAtPoint(AXElementResult::Point point, const std::optional<std::string>& appName);

    static bool isInteractiveRole(std::string_view role);

private:
    using Filter = std::function<bool(const AXElementResult&)>;

    std::vector<int> resolvePIDs(const std::optional<std::string>& appName) const;
    std::optional<AXElementResult> elementResult(AccessibilityBackend::Element element) const;
    void walkTree(AccessibilityBackend::Element element, int depth, std::size_t cap, std::vector<AXElementResult>& results, const Filter& filter) const;
    std::string displayName(int pid) const;

    std::shared_ptr<const AccessibilityBackend> m_backend;
    // Queries run one at a time.
    std::mutex m_sequence;
};

} // namespace kiv::shell
