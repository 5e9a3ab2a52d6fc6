/*
 * Turns changes in the canvas store into values and signals that QML can bind. A change to any
 * watched property queues one pass on the event loop; that pass reads every value anew, keeps the
 * set as the last announced and emits a signal for each value that differs. The getters read the
 * store directly, so they are current even before their signal goes out, while the timeline rows
 * move only with a pass. The store must outlive the model, whose destructor takes its observers
 * off again.
 */
#include "KivCanvasQt/CanvasStoreModel.h"

#include "KivBase/KIVLog.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/CanvasQtText.h"
#include "KivCanvasQt/CanvasViewRules.h"

#include <QVariantMap>

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace kiv::canvas::views {

std::string_view surfaceName(PrimarySurface surface)
{
    switch (surface) {
    case PrimarySurface::web:
        return "web";
    case PrimarySurface::clear:
        return "clear";
    case PrimarySurface::video:
        return "video";
    case PrimarySurface::preview:
        return "preview";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "clear";
}

CanvasStoreModel::CanvasStoreModel(canvas::CanvasStore& store, Log log, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_log(log ? std::move(log) : Log([](std::string_view line) { base::KIVLog::info(line, {}); }))
{
    watch(m_store.content);
    watch(m_store.title);
    watch(m_store.attachmentPath);
    watch(m_store.processTimeline);
    watch(m_store.streamingHTMLWrapper);
    watch(m_store.streamingSVGFragment);
    watch(m_store.fireworksToken);
    // The starting values are recorded without signals, so the first pass compares with what the
    // store held here.
    m_shown = current();
    m_timeline.setRows(timelineRows());
}

CanvasStoreModel::~CanvasStoreModel()
{
    // The observers capture this, so they must go before the members do. A pass still queued needs
    // no such care: Qt drops it with its context object.
    for (auto& unwatch : m_unwatch)
        unwatch();
}

template <typename Property>
void CanvasStoreModel::watch(Property& property)
{
    auto id = property.onValue([this](const auto&) { announce(); });
    // The id's type depends on the property, so the removal is stored as a plain function that
    // holds a reference into the store.
    m_unwatch.emplace_back([&property, id] { property.removeObserver(id); });
}

void CanvasStoreModel::announce()
{
    if (m_announcing)
        return;
    m_announcing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a store change made by a slot during the signals queues
            // another pass instead of being lost.
            m_announcing = false;
            announceMoved();
        },
        Qt::QueuedConnection);
}

CanvasStoreModel::Shown CanvasStoreModel::current() const
{
    // Filled by position: the order must match the fields of Shown, and two swapped strings would
    // still compile.
    return { content(), title(), attachmentPath(), videoURL(), isStreamingInlineSVG(), primarySurfaceName(), webPage(), webFragment(),
        fireworksToken() };
}

void CanvasStoreModel::announceMoved()
{
    auto now = current();
    // Exchanged before any signal, so a pass that runs while a slot spins the event loop compares
    // with these values and does not announce them twice.
    auto before = std::exchange(m_shown, now);
    m_timeline.setRows(timelineRows());
    if (now.content != before.content)
        Q_EMIT contentChanged();
    if (now.title != before.title)
        Q_EMIT titleChanged();
    if (now.attachmentPath != before.attachmentPath)
        Q_EMIT attachmentPathChanged();
    if (now.videoURL != before.videoURL)
        Q_EMIT videoURLChanged();
    if (now.isStreamingInlineSVG != before.isStreamingInlineSVG)
        Q_EMIT isStreamingInlineSVGChanged();
    if (now.primarySurface != before.primarySurface)
        Q_EMIT primarySurfaceChanged();
    if (now.webPage != before.webPage)
        Q_EMIT webPageChanged();
    if (now.webFragment != before.webFragment)
        Q_EMIT webFragmentChanged();
    if (now.fireworksToken != before.fireworksToken)
        Q_EMIT fireworksTokenChanged();
}

QString CanvasStoreModel::content() const
{
    return qText(m_store.content.get());
}

QString CanvasStoreModel::title() const
{
    return qText(m_store.title.get());
}

QVariant CanvasStoreModel::attachmentPath() const
{
    // A missing path becomes a null variant, which QML can tell from a path that is an empty
    // string.
    const auto& path = m_store.attachmentPath.get();
    return path ? QVariant(qText(*path)) : QVariant();
}

QList<QVariantMap> CanvasStoreModel::timelineRows() const
{
    QList<QVariantMap> frames;
    for (const auto& frame : m_store.processTimeline.get())
        frames.append(QVariantMap { { QStringLiteral("id"), qText(frame.id.text()) }, { QStringLiteral("stage"), QVariant::fromValue(frame.stage) },
            { QStringLiteral("stageName"), qText(frame.stageName) } });
    return frames;
}

QString CanvasStoreModel::videoURL() const
{
    auto url = m_store.videoReferenceURL();
    return url ? qText(*url) : QString();
}

bool CanvasStoreModel::isStreamingInlineSVG() const
{
    return m_store.isStreamingInlineSVG();
}

bool CanvasStoreModel::pageTooLarge() const
{
    // Bytes of UTF-8, not characters. Reading the wrapper here and in webPage() relies on
    // isStreamingInlineSVG() being true only while a wrapper is set.
    auto size = isStreamingInlineSVG() ? m_store.streamingHTMLWrapper->value().size() : m_store.content->size();
    // The limit itself passes: 16777216 bytes are shown, 16777217 are refused.
    if (size <= kMaxPageBytes)
        return false;
    // This runs on every pass and on reads of the surface, so a line is logged only when the
    // refused size differs from the last one.
    if (size != m_refusedPageSize) {
        m_refusedPageSize = size;
        m_log(fmt::format("CanvasView: a page of {} bytes is over the {} byte limit of the web view; the canvas stays clear", size, kMaxPageBytes));
    }
    return true;
}

PrimarySurface CanvasStoreModel::primarySurface() const
{
    // Tested before the content, which may still be blank while a stream runs.
    if (isStreamingInlineSVG())
        return pageTooLarge() ? PrimarySurface::clear : PrimarySurface::web;
    const auto& shown = m_store.content.get();
    if (isBlank(shown))
        return PrimarySurface::clear;
    if (m_store.videoReferenceURL())
        return PrimarySurface::video;
    // The size limit applies to pages alone: 20 MiB of HTML gives clear, while 20 MiB of plain
    // text still gives preview.
    if (m_store.looksLikeHTML())
        return pageTooLarge() ? PrimarySurface::clear : PrimarySurface::web;
    return PrimarySurface::preview;
}

QString CanvasStoreModel::primarySurfaceName() const
{
    return qText(surfaceName(primarySurface()));
}

QString CanvasStoreModel::webPage() const
{
    if (isStreamingInlineSVG())
        return qText(*m_store.streamingHTMLWrapper.get());
    return content();
}

QVariant CanvasStoreModel::webFragment() const
{
    // Null once the stream is over, even if the store still holds its last fragment.
    if (!isStreamingInlineSVG())
        return {};
    const auto& fragment = m_store.streamingSVGFragment.get();
    return fragment ? QVariant(qText(*fragment)) : QVariant();
}

QString CanvasStoreModel::fireworksToken() const
{
    const auto& token = m_store.fireworksToken.get();
    return token ? qText(token->text()) : QString();
}

void CanvasStoreModel::showTimelineFrame(const QString& frameID)
{
    // An id that matches no frame leaves the store as it is.
    auto id = frameID.toStdString();
    for (const auto& frame : m_store.processTimeline.get()) {
        if (frame.id.text() != id)
            continue;
        // Copied first: setting the content may change the timeline.
        auto page = frame.htmlContent;
        auto stageName = frame.stageName;
        m_store.content.set(std::move(page));
        m_store.title.set(titleForStage(m_store.title.get(), stageName));
        // The loop must end here, because the list it walks may have changed under it.
        return;
    }
}

void CanvasStoreModel::finishFireworks(const QString& token)
{
    // A store without a token also reads as an empty string, so the second test keeps an empty
    // argument from matching it.
    if (fireworksToken() == token && !token.isEmpty())
        m_store.fireworksToken.set(std::nullopt);
}

} // namespace kiv::canvas::views

#include "moc_CanvasStoreModel.cpp"
