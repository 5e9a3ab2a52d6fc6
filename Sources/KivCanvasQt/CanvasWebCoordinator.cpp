/*
 * Compares each update with what the web view was last given and returns the least it has to do:
 * load a page, swap a fragment, pause or resume. make() comes first, and update() builds on the
 * state it leaves.
 */
#include "KivCanvasQt/CanvasWebCoordinator.h"

namespace kiv::canvas::views {

CanvasWebActions CanvasWebCoordinator::make(const CanvasWebInputs& inputs)
{
    m_lastContent = inputs.htmlContent;
    if (inputs.svgFragment) {
        m_streamingWrapperLoaded = true;
        m_lastSVGFragment = inputs.svgFragment;
    }
    CanvasWebActions actions;
    actions.load = inputs.htmlContent;
    return actions;
}

CanvasWebActions CanvasWebCoordinator::update(const CanvasWebInputs& inputs)
{
    CanvasWebActions actions;
    if (inputs.svgFragment) {
        if (!m_streamingWrapperLoaded) {
            m_streamingWrapperLoaded = true;
            m_lastContent = inputs.htmlContent;
            m_lastSVGFragment = inputs.svgFragment;
            actions.load = inputs.htmlContent;
        } else if (inputs.svgFragment != m_lastSVGFragment) {
            m_lastSVGFragment = inputs.svgFragment;
            m_lastContent = inputs.htmlContent;
            // A page still loading may not have the container the script fills, so the whole page
            // is loaded again with the newest content.
            if (inputs.pageLoading)
                actions.load = inputs.htmlContent;
            else
                actions.swapFragment = inputs.svgFragment;
        }
    } else {
        // Forgetting the stream makes the next one load its own page.
        m_streamingWrapperLoaded = false;
        m_lastSVGFragment.reset();
        if (inputs.htmlContent != m_lastContent) {
            m_lastContent = inputs.htmlContent;
            actions.load = inputs.htmlContent;
        }
    }
    // Only a change is reported; the state starts as active, so a first update with an inactive
    // tab pauses the page.
    if (inputs.isTabActive != m_lastIsTabActive) {
        m_lastIsTabActive = inputs.isTabActive;
        actions.resume = inputs.isTabActive;
    }
    return actions;
}

CanvasWebActions CanvasWebCoordinator::windowExposureChanged(bool exposed)
{
    CanvasWebActions actions;
    actions.resume = exposed;
    return actions;
}

} // namespace kiv::canvas::views
