/*
 * Collects the state of one web view and turns it into load, script and pause or resume signals.
 * Setters drop unchanged values; the page, fragment and tab setters queue one update for the event
 * loop, while window exposure is acted on at once. What to do is decided by the coordinator, and
 * perform() carries it out.
 */
#include "KivCanvasWeb/CanvasWebController.h"

#include "KivCanvasWeb/CanvasWeb.h"
#include "KivCanvasQt/CanvasWebRules.h"

namespace kiv::canvas::views {

CanvasWebController::CanvasWebController(QObject* parent)
    : QObject(parent)
{
}

void CanvasWebController::setWeb(CanvasWeb* web)
{
    if (web == m_web)
        return;
    m_web = web;
    Q_EMIT webChanged();
}

void CanvasWebController::setHtmlContent(const QString& html)
{
    if (html == m_htmlContent)
        return;
    m_htmlContent = html;
    scheduleUpdate();
}

void CanvasWebController::setSvgFragment(const QVariant& fragment)
{
    // Null and invalid both become an invalid QVariant, and other values become strings, so the
    // comparison below sees equal text as unchanged.
    auto normalised = fragment.isNull() || !fragment.isValid() ? QVariant() : QVariant(fragment.toString());
    if (normalised == m_svgFragment)
        return;
    m_svgFragment = normalised;
    scheduleUpdate();
}

void CanvasWebController::setIsTabActive(bool active)
{
    if (active == m_isTabActive)
        return;
    m_isTabActive = active;
    scheduleUpdate();
}

// Only stores the flag and notifies. It starts no update itself; the next one reads it through
// inputs().
void CanvasWebController::setPageLoading(bool loading)
{
    if (loading == m_pageLoading)
        return;
    m_pageLoading = loading;
    Q_EMIT inputsChanged();
}

void CanvasWebController::setWindowExposed(bool exposed)
{
    if (exposed == m_windowExposed)
        return;
    m_windowExposed = exposed;
    Q_EMIT inputsChanged();
    if (m_completed)
        perform(CanvasWebCoordinator::windowExposureChanged(exposed));
}

void CanvasWebController::componentComplete()
{
    m_completed = true;
    // Properties set before this point have queued nothing, so the first inputs are read here in
    // one go.
    perform(m_coordinator.make(inputs()));
    if (!m_isTabActive)
        perform(m_coordinator.update(inputs()));
}

bool CanvasWebController::acceptNavigation(const QUrl& url)
{
    // The pending URL is cleared on a match, so a second navigation to the same address is
    // refused.
    if (m_pendingLoad.isEmpty() || url != m_pendingLoad)
        return false;
    m_pendingLoad.clear();
    return true;
}

CanvasWebInputs CanvasWebController::inputs() const
{
    CanvasWebInputs inputs;
    inputs.htmlContent = m_htmlContent.toStdString();
    if (m_svgFragment.isValid())
        inputs.svgFragment = m_svgFragment.toString().toStdString();
    inputs.isTabActive = m_isTabActive;
    inputs.pageLoading = m_pageLoading;
    return inputs;
}

void CanvasWebController::scheduleUpdate()
{
    Q_EMIT inputsChanged();
    // Setting page and tab together runs this twice but queues one call, which reads both new
    // values.
    if (!m_completed || m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updatePending = false;
            perform(m_coordinator.update(inputs()));
        },
        Qt::QueuedConnection);
}

void CanvasWebController::perform(const CanvasWebActions& actions)
{
    if (actions.load && m_web) {
        // Stored before the signal, since a directly connected slot may navigate, and so call
        // acceptNavigation(), during the emit.
        m_pendingLoad = m_web->publish(*actions.load);
        Q_EMIT loadRequested(m_pendingLoad);
    }
    if (actions.swapFragment) {
        // A fragment that is not valid UTF-8 is skipped; it is remembered,
        // so it is not tried again.
        if (auto script = fragmentSwapScript(*actions.swapFragment))
            Q_EMIT scriptRequested(QString::fromStdString(*script));
    }
    if (actions.resume)
        Q_EMIT visibilityRequested(*actions.resume);
}

} // namespace kiv::canvas::views

#include "moc_CanvasWebController.cpp"
