#pragma once

#include "KivBase/FileDescriptor.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Uuid.h"
#include "KivDesktop/Core/DesktopServices.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::desktop {

// Everything the process writes to its standard output and standard error,
// kept as lines for the Logs window. Descriptors 1 and 2 are swapped for the
// write ends of two pipes; a reader thread per pipe passes every byte on to
// the descriptor the stream had before (so the terminal still sees it) and
// hands the bytes to the main queue, where they are cut into lines, each
// with a level and a subsystem tag, in a list capped at 5000 entries. The
// Logs window's capture begins the list with the lines the logger wrote
// before it started.
class StdStreamLogCapture final : public QAbstractListModel, public LogCapture {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QStringList availableSubsystems READ availableSubsystems NOTIFY countChanged)

public:
    enum class LogLevel { info, warning, error, debug };
    enum class Stream { output, error };

    struct LogEntry {
        Uuid id;
        QDateTime timestamp;
        QString text;
        LogLevel level { LogLevel::debug };
        QString subsystem;

        friend bool operator==(const LogEntry&, const LogEntry&) = default;
    };

    enum Role { TimeRole = Qt::UserRole + 1, TextRole, LevelRole, SubsystemRole };

    static constexpr int kMaxEntries = 5000;
    // A line without its line feed is carried into the next read only up to
    // this size; beyond it the part held so far becomes an entry.
    static constexpr std::size_t kMaxCarriedLine = 64 * 1024;

    // Whether the list begins with the lines the logger wrote before the
    // capture (its journal from the process's start, which one capture of
    // the process takes).
    enum class EarlyLines { left, taken };

    explicit StdStreamLogCapture(MainQueue& mainQueue, EarlyLines early = EarlyLines::left, QObject* parent = nullptr);
    // Puts the process's own descriptors back.
    ~StdStreamLogCapture() override;
    StdStreamLogCapture(const StdStreamLogCapture&) = delete;
    StdStreamLogCapture& operator=(const StdStreamLogCapture&) = delete;

    // Begins capturing; does nothing while a capture runs.
    void start() override;
    // Puts descriptors 1 and 2 back, passes on and keeps what the pipes still
    // held, and turns an unfinished last line into an entry. Safe in any state.
    void stop() override;
    bool isCapturing() const;

    const std::deque<LogEntry>& entries() const { return m_entries; }
    // Empties the shared list (the Logs window's "Clear all logs").
    Q_INVOKABLE void clear();

    static LogLevel detectLevel(QStringView text);
    // The level a brain log line ("[Brain.WARN] ...") was written at.
    static std::optional<LogLevel> brainLineLevel(QStringView line);
    static QString extractSubsystem(QStringView line);
    static QString rawValue(LogLevel level);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    QStringList availableSubsystems() const;

Q_SIGNALS:
    void countChanged();

private:
    struct Pipe;

    void startPipes();
    // Main thread: the bytes one read of a stream gave.
    void receive(Stream stream, std::string bytes);
    static LogLevel chunkLevel(Stream stream, QStringView text);
    void append(QStringView text, LogLevel chunk);
    void appendLine(QString line, LogLevel level, QDateTime at = QDateTime::currentDateTime());
    void flushCarried(Stream stream);

    MainQueue& m_mainQueue;
    EarlyLines m_early;
    std::deque<LogEntry> m_entries;
    std::array<std::string, 2> m_carried;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };

    mutable std::mutex m_lock;
    std::unique_ptr<Pipe> m_stdoutPipe;
    std::unique_ptr<Pipe> m_stderrPipe;
    // -1 means no saved descriptor.
    int m_originalStdout { -1 };
    int m_originalStderr { -1 };
};

} // namespace kiv::desktop
