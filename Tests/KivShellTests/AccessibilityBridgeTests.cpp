// The accessibility bridge's walk over a tree the test builds, and the Linux
// backend, which is never trusted and finds nothing.

#include "KivShell/AccessibilityBridge.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::shell {
namespace {

using Element = AccessibilityBackend::Element;

// Applications with trees of elements, each with the attributes it was given.
class TreeBackend final : public AccessibilityBackend {
public:
    // A new element has a frame by default, so a test has to clear it to get an element without a
    // position.
    struct Node {
        std::map<std::string, std::string, std::less<>> attributes;
        std::optional<AXElementResult::Frame> frame { AXElementResult::Frame { 0, 0, 10, 10 } };
        std::vector<Element> children;
        int pid { 0 };
    };

    // Children keep the order in which they are added, which is the order the bridge's walk sees.
    // An element without a parent becomes the root of its process and replaces an earlier root.
    // The parent must be an id this method returned before.
    Element add(int pid, std::map<std::string, std::string, std::less<>> attributes, std::optional<Element> parent = std::nullopt)
    {
        // Ids start at 1 because applicationElement uses 0 for "no element". Nodes are not
        // removed, so the size plus one is always a fresh id.
        Element id = m_nodes.size() + 1;
        m_nodes[id] = { std::move(attributes), AXElementResult::Frame { 0, 0, 10, 10 }, {}, pid };
        if (parent)
            m_nodes[*parent].children.push_back(id);
        else
            m_roots[pid] = id;
        return id;
    }
    // Lets a test change an element after adding it. The reference stays valid while more are
    // added, since a std::map does not move its nodes. An unknown id would create an empty node.
    Node& node(Element id) { return m_nodes[id]; }
    // Makes the process show up among the running applications. Its elements are added separately,
    // and one without the other gives an application with no tree or a tree that no name leads to.
    void addApplication(int pid, std::string name, ActivationPolicy policy = ActivationPolicy::regular)
    {
        m_applications.push_back({ pid, std::move(name), policy });
    }

    // These fields are read on each call, so a test can change them after the backend has been
    // handed to the bridge.
    bool trusted { true };
    std::optional<int> frontmost;
    std::optional<Element> underPoint;

    bool isTrusted() const override { return trusted; }
    std::vector<RunningApplication> runningApplications() const override { return m_applications; }
    std::optional<int> frontmostApplication() const override { return frontmost; }
    Element applicationElement(int pid) const override { return m_roots.contains(pid) ? m_roots.at(pid) : 0; }
    // Nothing is returned for an unknown element or an attribute that was not given, while an
    // attribute given as "" returns empty text. The difference matters where a label has to fall
    // back from an empty title to the description.
    std::optional<std::string> stringAttribute(Element element, std::string_view name) const override
    {
        auto node = m_nodes.find(element);
        if (node == m_nodes.end())
            return std::nullopt;
        auto found = node->second.attributes.find(name);
        if (found == node->second.attributes.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<AXElementResult::Frame> frame(Element element) const override
    {
        return m_nodes.contains(element) ? m_nodes.at(element).frame : std::nullopt;
    }
    std::optional<std::vector<Element>> children(Element element) const override
    {
        if (!m_nodes.contains(element))
            return std::nullopt;
        return m_nodes.at(element).children;
    }
    // Ignores the coordinates and returns whatever the test has set.
    std::optional<Element> elementAtPosition(float, float) const override { return underPoint; }
    std::optional<int> processOf(Element element) const override
    {
        return m_nodes.contains(element) ? std::optional<int>(m_nodes.at(element).pid) : std::nullopt;
    }

private:
    std::map<Element, Node> m_nodes;
    std::map<int, Element> m_roots;
    std::vector<RunningApplication> m_applications;
};

// An application whose window holds `buttons` buttons.
Element applicationWithButtons(TreeBackend& backend, int pid, const std::string& name, int buttons,
    AccessibilityBackend::ActivationPolicy policy = AccessibilityBackend::ActivationPolicy::regular)
{
    backend.addApplication(pid, name, policy);
    auto root = backend.add(pid, { { "AXRole", "AXApplication" }, { "AXTitle", name } });
    auto window = backend.add(pid, { { "AXRole", "AXWindow" } }, root);
    for (int index = 0; index < buttons; ++index)
        backend.add(pid, { { "AXRole", "AXButton" }, { "AXTitle", "B" + std::to_string(index) } }, window);
    // The window is returned so that a test can hang further elements below it.
    return window;
}

TEST(AccessibilityBridgeTest, ListsStopAtTwoHundredAcrossTheMatchedApplications)
{
    auto one = std::make_shared<TreeBackend>();
    applicationWithButtons(*one, 1, "Busy", 300);
    // Without an application name the bridge searches the frontmost application, so one has to be
    // set.
    one->frontmost = 1;
    AccessibilityBridge single(one);
    EXPECT_EQ(single.listInteractiveElements(std::nullopt).size(), 200u);

    auto two = std::make_shared<TreeBackend>();
    applicationWithButtons(*two, 1, "Editor One", 150);
    applicationWithButtons(*two, 2, "Editor Two", 150);
    AccessibilityBridge both(two);
    // "editor" matches both names, in part and without regard to case. The limit is shared: 150
    // buttons from the first application leave room for 50 of the second, B0 to B49. The windows
    // and application elements are not listed, or B149 would not sit at index 149.
    auto listed = both.listInteractiveElements("editor");
    ASSERT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed[149].label, "B149");
    EXPECT_EQ(listed[150].label, "B0");
    EXPECT_EQ(listed[199].label, "B49");

    // A background-only application is never searched.
    auto hidden = std::make_shared<TreeBackend>();
    // The two buttons here must not appear. The single result comes from the accessory application
    // below, which is searched like a regular one.
    applicationWithButtons(*hidden, 3, "Background Editor", 2, AccessibilityBackend::ActivationPolicy::prohibited);
    applicationWithButtons(*hidden, 4, "Editor", 1, AccessibilityBackend::ActivationPolicy::accessory);
    EXPECT_EQ(AccessibilityBridge(hidden).listInteractiveElements("editor").size(), 1u);
}

TEST(AccessibilityBridgeTest, FindingMatchesRoleExactlyLabelByCaseAndSkipsElementsWithoutAFrame)
{
    auto backend = std::make_shared<TreeBackend>();
    auto window = applicationWithButtons(*backend, 7, "Mail", 0);
    auto group = backend->add(7, { { "AXRole", "AXGroup" } }, window);
    // An element without a frame cannot be a result itself, but the walk still goes down to its
    // children.
    backend->node(group).frame = std::nullopt;
    auto close = backend->add(7, { { "AXRole", "AXButton" }, { "AXTitle", "" }, { "AXDescription", "Close" }, { "AXIdentifier", "close-1" } }, group);
    // A negative width becomes positive while the origin stays at 10, so the frame is 10, 20, 100,
    // 40 and its center is 10 + 50 and 20 + 20.
    backend->node(close).frame = AXElementResult::Frame::fromRect(10, 20, -100, 40);
    backend->add(7, { { "AXRole", "AXButton" } }, group);
    AccessibilityBridge bridge(backend);

    // The empty identifier places no restriction here, for the element found has "close-1". An
    // empty label is treated the other way and matches nothing.
    auto found = bridge.findElement("mail", "AXButton", "CLOSE", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Close");
    EXPECT_EQ(found->identifier, "close-1");
    EXPECT_EQ(found->frame, (AXElementResult::Frame { 10, 20, 100, 40 }));
    EXPECT_EQ(found->center(), (AXElementResult::Point { 60, 40 }));
    EXPECT_EQ(AXElementResult::fromJson(found->toJson()), *found);
    // The keys come out in alphabetical order because nlohmann::json keeps objects sorted, so the
    // exact text can be compared.
    EXPECT_EQ(found->toJson().dump(), R"({"frame":{"height":40.0,"width":100.0,"x":10.0,"y":20.0},"identifier":"close-1","label":"Close","role":"AXButton"})");
    // The frame is required: without it there is no element, even though the other fields are
    // present.
    EXPECT_FALSE(AXElementResult::fromJson(nlohmann::json { { "role", "AXButton" }, { "label", "" }, { "identifier", "" } }));

    EXPECT_FALSE(bridge.findElement("mail", "axbutton", std::nullopt, std::nullopt));
    EXPECT_FALSE(bridge.findElement("mail", std::nullopt, "", std::nullopt)) << "an empty label is contained in no label";
    EXPECT_EQ(bridge.findElement("mail", "AXButton", std::nullopt, "missing-id"), std::nullopt);
    EXPECT_EQ(bridge.findElement("Calendar", std::nullopt, std::nullopt, std::nullopt), std::nullopt);

    // The answer no longer depends on the point, so the next checks concern the application
    // filter. It compares the name of the element's process: "MAI" is contained in "Mail" without
    // regard to case, and an empty name matches no application.
    backend->underPoint = close;
    EXPECT_EQ(bridge.getElementAtPoint({ 15, 25 }, std::nullopt), found);
    EXPECT_EQ(bridge.getElementAtPoint({ 15, 25 }, "MAI"), found);
    EXPECT_EQ(bridge.getElementAtPoint({ 15, 25 }, ""), std::nullopt);
}

TEST(AccessibilityBridgeTest, WithoutTrustAndOnLinuxEveryQueryIsEmpty)
{
    auto backend = std::make_shared<TreeBackend>();
    applicationWithButtons(*backend, 1, "Busy", 3);
    backend->frontmost = 1;
    // The application is in front and has buttons, so the empty result can only come from the
    // missing trust.
    backend->trusted = false;
    AccessibilityBridge untrusted(backend);
    EXPECT_TRUE(untrusted.listInteractiveElements(std::nullopt).empty());

    // Built without a backend argument, the bridge uses the one for the platform.
    AccessibilityBridge onLinux;
    EXPECT_FALSE(onLinux.isTrusted());
    EXPECT_TRUE(onLinux.listInteractiveElements(std::nullopt).empty());
    EXPECT_EQ(onLinux.findElement(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(onLinux.getElementAtPoint({ 1, 1 }, std::nullopt), std::nullopt);
}

} // namespace
} // namespace kiv::shell
