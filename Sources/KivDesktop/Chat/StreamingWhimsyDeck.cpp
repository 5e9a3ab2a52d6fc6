/*
 * Shows phrases by taking indexes off the front of a shuffled deck. Turning running on starts a
 * chain of single delayed calls, each showing a phrase and scheduling the next; turning it off
 * cancels the pending one. The scheduler is looked up on first use, because an object created by
 * QML has no engine yet inside its constructor.
 */
#include "KivDesktop/Chat/StreamingWhimsyDeck.h"

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivDesktop/Chat/StreamingPhrases.h"

#include <QQmlEngine>

#include <algorithm>
#include <numeric>

namespace kiv::desktop {

namespace {

std::mt19937 seededGenerator()
{
    std::random_device device;
    std::seed_seq seed { device(), device(), device(), device() };
    return std::mt19937(seed);
}

// The distribution includes both ends, hence the minus one: 249 phrases give 0 to 248.
int randomIndex(std::mt19937& random)
{
    return std::uniform_int_distribution<int>(0, static_cast<int>(kStreamingPhraseCount) - 1)(random);
}

} // namespace

// The first index is drawn from m_random, so that member must stay declared before m_phraseIndex.
StreamingWhimsyDeck::StreamingWhimsyDeck(QObject* parent)
    : QObject(parent)
    , m_random(seededGenerator())
    , m_phraseIndex(randomIndex(m_random))
{
}

StreamingWhimsyDeck::StreamingWhimsyDeck(Scheduler& scheduler, QObject* parent)
    : StreamingWhimsyDeck(parent)
{
    m_scheduler = &scheduler;
}

Scheduler* StreamingWhimsyDeck::scheduler()
{
    if (m_scheduler)
        return m_scheduler;
    auto* engine = qmlEngine(this);
    // A failed lookup is not remembered, so the next start tries again.
    if (!engine)
        return nullptr;
    auto* environment = engine->singletonInstance<appkit::AppKitEnvironment*>(qmlTypeId("Kiv.AppKit", 1, 0, "AppKit"));
    if (!environment)
        return nullptr;
    m_scheduler = &environment->scheduler();
    return m_scheduler;
}

QString StreamingWhimsyDeck::text() const
{
    auto phrase = streamingPhrases()[static_cast<std::size_t>(m_phraseIndex)];
    return QStringLiteral("\u00B7 ") + QString::fromUtf8(phrase.data(), static_cast<qsizetype>(phrase.size()));
}

void StreamingWhimsyDeck::setRunning(bool running)
{
    // Writing the same value again must not restart the interval.
    if (m_running == running)
        return;
    m_running = running;
    if (running)
        start();
    else
        m_next.cancel();
    Q_EMIT runningChanged();
}

void StreamingWhimsyDeck::start()
{
    if (m_deck.empty())
        refillDeck(m_phraseIndex);
    scheduleNext();
}

void StreamingWhimsyDeck::scheduleNext()
{
    auto* clock = scheduler();
    if (!clock)
        return;
    m_next = clock->schedule(kChangeInterval, [this] {
        showNext();
        scheduleNext();
    });
}

void StreamingWhimsyDeck::showNext()
{
    if (m_deck.empty())
        refillDeck(m_phraseIndex);
    m_phraseIndex = m_deck.front();
    m_deck.erase(m_deck.begin());
    Q_EMIT phraseChanged();
}

// A new deck never opens with the phrase on screen.
void StreamingWhimsyDeck::refillDeck(int avoiding)
{
    std::vector<int> deck(kStreamingPhraseCount);
    std::iota(deck.begin(), deck.end(), 0);
    std::shuffle(deck.begin(), deck.end(), m_random);
    // Swapping the first two is enough, as each index occurs once: with 7 on screen, a deck of 7,
    // 3, 12 becomes 3, 7, 12.
    if (deck.size() >= 2 && deck[0] == avoiding)
        std::swap(deck[0], deck[1]);
    m_deck = std::move(deck);
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_StreamingWhimsyDeck.cpp"
