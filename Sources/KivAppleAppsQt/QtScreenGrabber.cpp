/*
 * Runs saveScreenAsPng through the main queue and turns a wait longer than answerLimit into a
 * failure.
 */
#include "KivAppleAppsQt/QtScreenGrabber.h"

#include "KivAppleAppsQt/ScreenGrab.h"

namespace kiv::appleapps {

QtScreenGrabber::QtScreenGrabber(MainQueue& mainQueue)
    : m_mainQueue(mainQueue)
{
}

Expected<void> QtScreenGrabber::grabScreen(const std::string& path)
{
    auto grabbed = m_mainQueue.runAndWaitFor(answerLimit, [path] { return saveScreenAsPng(path); });
    if (!grabbed)
        return fail("the window did not grab the screen within " + std::to_string(answerLimit.count()) + " s.");
    // The grab did run in time; its own success or failure is passed on.
    return *grabbed;
}

} // namespace kiv::appleapps
