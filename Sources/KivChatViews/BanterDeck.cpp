/*
 * Deals line indices from a shuffled deck, one per timer call. start() arms a single delayed call
 * to rotate(), which takes the front index, signals and arms the next call, so the chain runs
 * until stop(). Both fill an empty deck through refillDeck(), handing it the index now on show.
 */
#include "KivChatViews/BanterDeck.h"

#include <algorithm>
#include <numeric>

namespace kiv::chat {

// The count is part of the type: with fewer entries the remainder would be blank lines, with more
// it would not compile.
const std::array<std::string_view, 63> BanterDeck::kLines {
    "Making magic…",
    "Wiring the cathedral…",
    "Laying the next brick…",
    "Carving the seed…",
    "Pouring the concrete…",
    "Polishing the lens…",
    "Tuning the mesh…",
    "Drawing the map…",
    "Raising the antenna…",
    "Listening for the signal…",
    "Consulting the index…",
    "Tracing the root pattern…",
    "Feeding the brain…",
    "Stoking the forge…",
    "Counting the dormant tittles…",
    "Lighting one mote, then another…",
    "Rendering at every scale…",
    "Building the tool that builds the tool…",
    "The app that builds itself…",
    "Infinite tools for your mind…",
    "Dream it… build it… share it…",
    "Watching the particles federate…",
    "Folding the proteins…",
    "Wrangling photons…",
    "Coaxing the algorithm…",
    "Bottling moonbeams…",
    "Catching lightning in a bottle…",
    "Tracing the river to its source…",
    "Spinning straw into gold…",
    "Untying the Gordian knot…",
    "Threading Ariadne's needle…",
    "Following the white rabbit…",
    "Going through the looking glass…",
    "Holding fast to dreams…",
    "Painting on a tiny canvas…",
    "Polishing the metaphor…",
    "Tuning the algorithm…",
    "Calibrating the dream…",
    "Folding the origami crane…",
    "Off working with Santa's elves…",
    "Rummaging through the toy box…",
    "Doing magic behind the curtain…",
    "Asking the other rooms…",
    "The Kiv is running…",
    "Revving the Kiv…",
    "Priming the Kiv…",
    "Warming up the Kiv…",
    "Listening to the Kiv purr…",
    "Spooling up the Kiv…",
    "Kiv at full thrust…",
    "Pistons firing in sequence…",
    "Plugs sparking on schedule…",
    "Compression nominal…",
    "Kiv hitting its stride…",
    "Smooth Kiv, smooth sailing…",
    "Granting your wishes…",
    "Planting dreams…",
    "Weaving dreams…",
    "Generating clouds…",
    "Solving the puzzles…",
    "Brewing up a brainstorm…",
    "Believing in you…",
    "Pushing the limits of space and time…",
};

BanterDeck::BanterDeck(Scheduler& scheduler, std::uint32_t seed, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_random(seed)
{
    // Both bounds are inclusive, so the first line is drawn from 0 to 62.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(kLines.size()) - 1);
    m_index = pick(m_random);
}

QString BanterDeck::line() const
{
    const auto text = kLines[static_cast<std::size_t>(m_index)];
    // The size is in bytes, not characters: the closing ellipsis alone takes three in UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void BanterDeck::start()
{
    // Without this, a second start() would leave an earlier call pending beside the new one.
    m_task.cancel();
    if (m_deck.empty())
        refillDeck(m_index);
    m_task = m_scheduler.schedule(kRotation, [this] { rotate(); });
}

// The index and the remaining deck stay, so a later start() goes on from here.
void BanterDeck::stop()
{
    m_task.cancel();
}

void BanterDeck::rotate()
{
    if (m_deck.empty())
        refillDeck(m_index);
    m_index = m_deck.front();
    m_deck.erase(m_deck.begin());
    Q_EMIT indexChanged();
    m_task = m_scheduler.schedule(kRotation, [this] { rotate(); });
}

void BanterDeck::refillDeck(int avoiding)
{
    m_deck.resize(kLines.size());
    std::iota(m_deck.begin(), m_deck.end(), 0);
    std::shuffle(m_deck.begin(), m_deck.end(), m_random);
    // Only the seam between two decks can repeat a line. With 7 on show, a deck of 7, 12, 3
    // becomes 12, 7, 3; the swap keeps every index in the deck exactly once.
    if (m_deck.size() >= 2 && m_deck.front() == avoiding)
        std::swap(m_deck[0], m_deck[1]);
}

} // namespace kiv::chat

#include "moc_BanterDeck.cpp"
