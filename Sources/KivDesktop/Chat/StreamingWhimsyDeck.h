#pragma once

#include "KivBase/Scheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <random>
#include <vector>

namespace kiv::desktop {

// The changing status line of a streaming answer: one phrase of the list,
// another every seven seconds while `running`, drawn from a shuffled deck so
// that none repeats before all have been shown. Stopping keeps the deck and
// the phrase; starting again waits a full interval. The delays go through
// the timing seam: the one given, else the QML engine's (AppKit.scheduler).
class StreamingWhimsyDeck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int phraseIndex READ phraseIndex NOTIFY phraseChanged)
    // "· " and the phrase.
    Q_PROPERTY(QString text READ text NOTIFY phraseChanged)

public:
    static constexpr std::chrono::seconds kChangeInterval { 7 };

    explicit StreamingWhimsyDeck(QObject* parent = nullptr);
    StreamingWhimsyDeck(Scheduler& scheduler, QObject* parent = nullptr);

    bool running() const { return m_running; }
    void setRunning(bool running);
    int phraseIndex() const { return m_phraseIndex; }
    QString text() const;
    std::size_t cardsLeft() const { return m_deck.size(); }

Q_SIGNALS:
    void runningChanged();
    void phraseChanged();

private:
    Scheduler* scheduler();
    void start();
    void scheduleNext();
    void showNext();
    void refillDeck(int avoiding);

    Scheduler* m_scheduler { nullptr };
    std::mt19937 m_random;
    int m_phraseIndex;
    std::vector<int> m_deck;
    ScheduledCall m_next;
    bool m_running { false };
};

} // namespace kiv::desktop
