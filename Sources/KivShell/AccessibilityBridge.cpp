#include "KivShell/AccessibilityBridge.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv::shell {

namespace {

constexpr std::array<std::string_view, 14> interactiveRoles { "AXButton", "AXTextField", "AXTextArea", "AXSlider", "AXCheckBox", "AXRadioButton",
    "AXPopUpButton", "AXComboBox", "AXMenuItem", "AXMenuBarItem", "AXLink", "AXSearchField", "AXIncrementor", "AXTab" };

// Case-insensitive containment by full case folding; an empty needle is
// contained in nothing, so an empty name or label matches no element.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return false;
    return text::caseFolded(haystack).find(text::caseFolded(needle)) != std::string::npos;
}

Expected<AXElementResult::Frame> frameFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("frame is not an object");
    auto x = KIV_TRY(json::number(value, "x"));
    auto y = KIV_TRY(json::number(value, "y"));
    auto width = KIV_TRY(json::number(value, "width"));
    auto height = KIV_TRY(json::number(value, "height"));
    return AXElementResult::Frame { x, y, width, height };
}

} // namespace

AXElementResult::Frame AXElementResult::Frame::fromRect(double x, double y, double width, double height)
{
    return { x, y, std::fabs(width), std::fabs(height) };
}

AXElementResult::Point AXElementResult::center() const
{
    return { frame.x + frame.width * 0.5, frame.y + frame.height * 0.5 };
}

nlohmann::json AXElementResult::toJson() const
{
    return { { "role", role }, { "label", label }, { "identifier", identifier },
        { "frame", { { "x", frame.x }, { "y", frame.y }, { "width", frame.width }, { "height", frame.height } } } };
}

Expected<AXElementResult> AXElementResult::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("an element result is not an object");
    auto role = KIV_TRY(json::string(value, "role"));
    auto label = KIV_TRY(json::string(value, "label"));
    auto identifier = KIV_TRY(json::string(value, "identifier"));
    auto frameObject = KIV_TRY(json::object(value, "frame"));
    auto frame = KIV_TRY(frameFromJson(*frameObject));
    return AXElementResult { std::move(role), std::move(label), std::move(identifier), frame };
}

AccessibilityBridge::AccessibilityBridge(std::shared_ptr<const AccessibilityBackend> backend)
    : m_backend(std::move(backend))
{
}

bool AccessibilityBridge::isTrusted() const
{
    return m_backend->isTrusted();
}

bool AccessibilityBridge::isInteractiveRole(std::string_view role)
{
    return std::ranges::find(interactiveRoles, role) != interactiveRoles.end();
}

std::optional<AXElementResult> AccessibilityBridge::findElement(const std::optional<std::string>& appName, const std::optional<std::string>& role,
    const std::optional<std::string>& label, const std::optional<std::string>& identifier)
{
    std::lock_guard lock(m_sequence);
    if (!isTrusted())
        return std::nullopt;
    const Filter matches = [&](const AXElementResult& candidate) {
        if (role && candidate.role != *role)
            return false;
        if (label && !containsIgnoringCase(candidate.label, *label))
            return false;
        return !identifier || identifier->empty() || candidate.identifier == *identifier;
    };
    for (int pid : resolvePIDs(appName)) {
        std::vector<AXElementResult> results;
        walkTree(m_backend->applicationElement(pid), maxDepth, findCap, results, matches);
        if (!results.empty())
            return results.front();
    }
    return std::nullopt;
}

std::vector<AXElementResult> AccessibilityBridge::listInteractiveElements(const std::optional<std::string>& appName)
{
    std::lock_guard lock(m_sequence);
    if (!isTrusted())
        return {};
    const Filter interactive = [](const AXElementResult& candidate) { return isInteractiveRole(candidate.role); };
    std::vector<AXElementResult> results;
    for (int pid : resolvePIDs(appName))
        walkTree(m_backend->applicationElement(pid), maxDepth, listCap, results, interactive);
    return results;
}

std::optional<AXElementResult> AccessibilityBridge::getElementAtPoint(AXElementResult::Point point, const std::optional<std::string>& appName)
{
    std::lock_guard lock(m_sequence);
    if (!isTrusted())
        return std::nullopt;
    auto element = m_backend->elementAtPosition(static_cast<float>(point.x), static_cast<float>(point.y));
    if (!element)
        return std::nullopt;
    if (appName) {
        auto pid = m_backend->processOf(*element);
        if (!pid || !containsIgnoringCase(displayName(*pid), *appName))
            return std::nullopt;
    }
    return elementResult(*element);
}

std::vector<int> AccessibilityBridge::resolvePIDs(const std::optional<std::string>& appName) const
{
    std::vector<AccessibilityBackend::RunningApplication> kept;
    std::ranges::copy_if(m_backend->runningApplications(), std::back_inserter(kept),
        [](const auto& application) { return application.policy != AccessibilityBackend::ActivationPolicy::prohibited; });
    std::vector<int> pids;
    if (appName && !appName->empty()) {
        for (const auto& application : kept)
            if (containsIgnoringCase(application.localizedName, *appName))
                pids.push_back(application.pid);
        return pids;
    }
    if (auto frontmost = m_backend->frontmostApplication())
        return { *frontmost };
    if (!kept.empty())
        pids.push_back(kept.front().pid);
    return pids;
}

std::optional<AXElementResult> AccessibilityBridge::elementResult(AccessibilityBackend::Element element) const
{
    auto role = m_backend->stringAttribute(element, "AXRole");
    if (!role || role->empty())
        return std::nullopt;
    auto label = m_backend->stringAttribute(element, "AXTitle");
    if (!label || label->empty())
        label = m_backend->stringAttribute(element, "AXDescription");
    auto frame = m_backend->frame(element);
    if (!frame)
        return std::nullopt;
    return AXElementResult { *role, label.value_or(""), m_backend->stringAttribute(element, "AXIdentifier").value_or(""), *frame };
}

// Depth first, parent before children; an element that gives no result or is
// filtered out is still descended into.
void AccessibilityBridge::walkTree(
    AccessibilityBackend::Element element, int depth, std::size_t cap, std::vector<AXElementResult>& results, const Filter& filter) const
{
    if (depth <= 0 || results.size() >= cap)
        return;
    if (auto result = elementResult(element); result && filter(*result)) {
        results.push_back(std::move(*result));
        if (results.size() >= cap)
            return;
    }
    auto children = m_backend->children(element);
    if (!children)
        return;
    for (auto child : *children) {
        if (results.size() >= cap)
            return;
        walkTree(child, depth - 1, cap, results, filter);
    }
}

std::string AccessibilityBridge::displayName(int pid) const
{
    for (const auto& application : m_backend->runningApplications())
        if (application.pid == pid)
            return application.localizedName;
    return {};
}

} // namespace kiv::shell
