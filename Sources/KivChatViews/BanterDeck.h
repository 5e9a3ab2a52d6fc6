#pragma once

#include "KivBase/Scheduler.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace kiv::chat {

// The rotating line of the live status strip: every 5 s the next line of a
// shuffled deck of all lines, so each line shows once per deck and no line
// follows itself. Main thread only.
class BanterDeck : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(QString line READ line NOTIFY indexChanged)

public:
    static constexpr std::chrono::milliseconds kRotation { 5000 };
    static const std::array<std::string_view, 63> kLines;

    BanterDeck(Scheduler& scheduler, std::uint32_t seed, QObject* parent = nullptr);

    int index() const { return m_index; }
    QString line() const;
    const std::vector<int>& deck() const { return m_deck; }

    // Starts the rotation afresh with a full 5 s wait; the deck carries on.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void indexChanged();

private:
    void refillDeck(int avoiding);
    void rotate();

    Scheduler& m_scheduler;
    std::mt19937 m_random;
    int m_index { 0 };
    std::vector<int> m_deck;
    ScheduledCall m_task;
};

} // namespace kiv::chat
