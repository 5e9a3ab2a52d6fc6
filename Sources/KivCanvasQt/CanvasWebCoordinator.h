#pragma once

#include <optional>
#include <string>

namespace kiv::canvas::views {

// What the canvas web view is handed on each update.
struct CanvasWebInputs {
    std::string htmlContent;
    // Present only while an inline SVG stream runs: its newest fragment.
    std::optional<std::string> svgFragment;
    bool isTabActive { true };
    // The view is still loading a page.
    bool pageLoading { false };
};

// What the view does about an update, in this order.
struct CanvasWebActions {
    std::optional<std::string> load;
    std::optional<std::string> swapFragment;
    // True to resume the page (and its sound), false to pause it.
    std::optional<bool> resume;
};

// The web view's memory between updates: the page it loaded, the fragment
// it shows, whether a stream's page is loaded, and the tab state it last
// applied. A stream loads its page once and swaps each later, different
// fragment in by script; an unchanged page is never loaded again.
class CanvasWebCoordinator {
public:
    // The view is made: it loads the page it is given. A page made for a
    // running stream counts as that stream's loaded page, so the stream
    // does not load it a second time.
    CanvasWebActions make(const CanvasWebInputs& inputs);
    CanvasWebActions update(const CanvasWebInputs& inputs);
    // The window was covered or shown again; the tab state is left alone.
    static CanvasWebActions windowExposureChanged(bool exposed);

private:
    std::string m_lastContent;
    std::optional<std::string> m_lastSVGFragment;
    bool m_streamingWrapperLoaded { false };
    bool m_lastIsTabActive { true };
};

} // namespace kiv::canvas::views
