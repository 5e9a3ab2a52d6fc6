/*
 * Redirects descriptors 1 and 2 into pipes, passes the bytes on to where they pointed before, and
 * keeps the text as rows of a list model with a time, a level and a subsystem. One reader thread
 * per pipe copies each chunk to the saved descriptor and posts it to the main queue, where
 * receive() joins chunks into lines and appendLine() stores them. m_lock guards the pipes and the
 * saved descriptors, not the rows. stop() puts the descriptors back before it joins the readers,
 * then posts a last task that stores any unfinished line.
 */
#include "KivDesktop/Chrome/StdStreamLogCapture.h"

#include "KivBase/KIVLog.h"
#include "KivBrain/BrainEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kiv::desktop {

namespace {

constexpr char32_t kCheckMark = 0x2713;
constexpr char32_t kWarningSign = 0x26A0;
constexpr char32_t kCrossMark = 0x274C;
constexpr char32_t kMiddleDot = 0x00B7;
constexpr std::size_t kReadSize = 64 * 1024;

// Passes every byte on, however many write calls that takes; a descriptor
// that fails is given up on for this chunk (the chunk is still kept).
void writeTee(std::string_view bytes, int fd)
{
    while (!bytes.empty() && fd >= 0) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool isSkippedMark(char32_t c)
{
    return c == kCheckMark || c == kWarningSign || c == kCrossMark || c == kMiddleDot;
}

// A mark followed by a variation selector or a combining mark is another
// character and is not skipped.
bool extendsPrevious(char32_t c)
{
    // U+FE00 to U+FE0F are the variation selectors and U+200D is the zero width joiner, which
    // isMark() does not cover.
    return (c >= 0xFE00 && c <= 0xFE0F) || QChar::isMark(c) || c == 0x200D;
}

// "Net.Http" gives "Net" and ".Net" gives "Net" as well; a tag with nothing but dots comes back
// unchanged.
QString firstPieceBetweenDots(QStringView tag)
{
    for (auto piece : tag.split(u'.'))
        if (!piece.isEmpty())
            return piece.toString();
    return tag.toString();
}

QString trimmedSpacesAndTabs(QString text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

bool isIdentifier(const QString& text)
{
    // Code points rather than UTF-16 units, so a letter outside the basic plane is tested whole
    // and not as two surrogates.
    auto points = text.toUcs4();
    if (points.isEmpty() || !QChar::isLetter(points.front()))
        return false;
    for (auto c : points)
        if (!QChar::isLetter(c) && !QChar::isNumber(c) && c != U'_')
            return false;
    return true;
}

// Reached with an empty text by a tag such as "[ ]", which trimming leaves empty.
QString orOther(QString text)
{
    return text.isEmpty() ? QStringLiteral("Other") : text;
}

// The program's own lines begin with "[Brain.<LEVEL>] " (`base::logLinePrefix`)
// and most then name the part that wrote them in a tag of their own; that
// tag is the line's subsystem, so the rest is read from it.
QString afterProgramPrefix(QString rest)
{
    if (!rest.startsWith(u"[Brain."))
        return rest;
    // In "[Brain.x] [Net] up" the first bracket closes at 8, so the second tag opens at close + 2
    // and its name starts at close + 3. The result is "[Net] up". "[Brain.x] ready" has no second
    // tag and stays whole, which later makes its subsystem "Brain".
    auto close = rest.indexOf(u']');
    if (close < 0 || !QStringView(rest).mid(close + 1).startsWith(u" [") || rest.indexOf(u']', close + 3) < 0)
        return rest;
    return rest.mid(close + 2);
}

} // namespace

// One pipe behind descriptor 1 or 2 and the thread that reads it.
struct StdStreamLogCapture::Pipe {
    base::FileDescriptor readEnd;
    base::FileDescriptor wakeRead;
    base::FileDescriptor wakeWrite;
    // Declared last so that it is destroyed first: the jthread joins while the descriptors its
    // loop uses are still open.
    std::jthread reader;

    // One byte is enough, since the reader never takes it out and the descriptor stays readable
    // from then on. A failed write is ignored.
    void wake() { (void)!::write(wakeWrite.get(), "x", 1); }
};

StdStreamLogCapture::StdStreamLogCapture(MainQueue& mainQueue, EarlyLines early, QObject* parent)
    : QAbstractListModel(parent)
    , m_mainQueue(mainQueue)
    , m_early(early)
{
}

StdStreamLogCapture::~StdStreamLogCapture()
{
    // The readers use this object, so they must have ended before any member goes. Posted tasks
    // that have not run yet then find their weak pointer expired and leave the object alone.
    stop();
    m_alive.reset();
}

bool StdStreamLogCapture::isCapturing() const
{
    std::lock_guard lock(m_lock);
    return m_stdoutPipe || m_stderrPipe;
}

void StdStreamLogCapture::start()
{
    if (isCapturing())
        return;
    if (m_early == EarlyLines::left) {
        startPipes();
        return;
    }
    // The pipes are put in place while the logger writes no line, so each
    // line is in its journal or in the pipes, never in both.
    auto early = base::KIVLog::takeEarlyJournal([this] { startPipes(); });
    // These lines skip the pipes and keep the time they were written at, not the time of capture.
    // One without a recognised brain level counts as debug.
    for (auto& written : early)
        appendLine(QString::fromStdString(written.line), brainLineLevel(QString::fromStdString(written.line)).value_or(LogLevel::debug),
            QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(written.at.time_since_epoch()).count()));
}

void StdStreamLogCapture::startPipes()
{
    std::lock_guard lock(m_lock);
    // start() let go of the lock after its own check, so the state is tested again under the lock
    // that covers the change.
    if (m_stdoutPipe || m_stderrPipe)
        return;
    // Text still in the C buffers was written before the capture and has to leave through the old
    // descriptors.
    std::fflush(stdout);
    std::fflush(stderr);
    // These copies serve twice: the readers write through them while capturing, and stop()
    // restores descriptors 1 and 2 from them.
    m_originalStdout = ::dup(STDOUT_FILENO);
    m_originalStderr = ::dup(STDERR_FILENO);

    auto open = [this](int target, int saved, Stream stream) -> std::unique_ptr<Pipe> {
        int data[2];
        int wake[2];
        // Child processes started by exec do not inherit these ends. The copy that dup2 puts on
        // descriptor 1 or 2 lacks the flag, so a child's output is captured too.
        if (::pipe2(data, O_CLOEXEC) != 0)
            return nullptr;
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(data[0]);
            ::close(data[1]);
            return nullptr;
        }
        auto pipe = std::make_unique<Pipe>();
        pipe->readEnd.reset(data[0]);
        pipe->wakeRead.reset(wake[0]);
        pipe->wakeWrite.reset(wake[1]);
        // Closes this extra write end on return, which leaves the target descriptor as this
        // function's only hold on the pipe's input.
        base::FileDescriptor writeEnd(data[1]);
        if (::dup2(writeEnd.get(), target) < 0)
            return nullptr;
        int readFd = pipe->readEnd.get();
        int wakeFd = pipe->wakeRead.get();
        std::weak_ptr<bool> alive = m_alive;
        auto& queue = m_mainQueue;
        pipe->reader = std::jthread([this, readFd, wakeFd, saved, stream, alive, &queue] {
            std::string buffer(kReadSize, '\0');
            bool stopping = false;
            while (true) {
                pollfd fds[2] = { { readFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
                // An interrupted poll leaves both revents at 0, so the checks below lead straight
                // back to another poll.
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    return;
                // The data pipe turns non-blocking only now: the drain below reads until nothing
                // is left, and a blocking read would hang there while a child keeps the write end
                // open.
                if (fds[1].revents & POLLIN) {
                    stopping = true;
                    (void)::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
                }
                // POLLHUP counts as readable because the read that follows returns the remaining
                // bytes or the 0 that ends the thread.
                if (!(fds[0].revents & (POLLIN | POLLHUP)) && !stopping)
                    continue;
                // While stopping, read until the pipe is empty, then leave.
                while (true) {
                    auto count = ::read(readFd, buffer.data(), buffer.size());
                    if (count < 0 && errno == EINTR)
                        continue;
                    // A count of 0 means that every write end is closed. A failed read ends the
                    // thread while stopping, when the emptied pipe reports that it would block;
                    // otherwise the loop goes back to poll.
                    if (count <= 0) {
                        if (stopping || count == 0)
                            return;
                        break;
                    }
                    std::string chunk(buffer.data(), static_cast<std::size_t>(count));
                    writeTee(chunk, saved);
                    // Rows may change on the main thread only, so the chunk travels there by move.
                    // The weak pointer is checked when the task runs, not when it is posted.
                    queue.post([this, alive, stream, chunk = std::move(chunk)]() mutable {
                        if (alive.lock())
                            receive(stream, std::move(chunk));
                    });
                    // In normal running there is one read per poll, since a second read on the
                    // still blocking pipe could wait and miss the wake byte.
                    if (!stopping)
                        break;
                }
            }
        });
        return pipe;
    };
    m_stdoutPipe = open(STDOUT_FILENO, m_originalStdout, Stream::output);
    m_stderrPipe = open(STDERR_FILENO, m_originalStderr, Stream::error);
    // Line buffering hands over each finished line at once instead of when the buffer fills;
    // standard error is passed on with no buffering at all.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void StdStreamLogCapture::stop()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_stdoutPipe && !m_stderrPipe)
            return;
        // Flushed before the descriptors go back, so text printed during the capture still ends up
        // in the pipes and in the list.
        std::fflush(stdout);
        std::fflush(stderr);
        for (auto [saved, target] : { std::pair { m_originalStdout, STDOUT_FILENO }, std::pair { m_originalStderr, STDERR_FILENO } })
            if (saved >= 0)
                ::dup2(saved, target);
        // A child process may still hold a write end, so the readers are
        // woken instead of waiting for the end of the pipe; they pass on
        // what the pipes still hold before the saved descriptors close.
        for (auto* pipe : { m_stdoutPipe.get(), m_stderrPipe.get() })
            if (pipe)
                pipe->wake();
        // Destroying a Pipe joins its reader. The reader never takes m_lock, so waiting for it
        // with the lock held cannot deadlock.
        m_stdoutPipe.reset();
        m_stderrPipe.reset();
        for (int* saved : { &m_originalStdout, &m_originalStderr }) {
            if (*saved >= 0)
                ::close(*saved);
            *saved = -1;
        }
    }
    // Posted after the readers have ended, and so behind their last chunks: a final line without a
    // line feed is stored once all its bytes have been received.
    std::weak_ptr<bool> alive = m_alive;
    m_mainQueue.post([this, alive] {
        if (!alive.lock())
            return;
        flushCarried(Stream::output);
        flushCarried(Stream::error);
    });
}

// Keeps the bytes after the last line feed for the next chunk: "ab\ncd" stores "ab" and carries
// "cd", and a following "ef\n" stores "cdef". Once the carried bytes reach kMaxCarriedLine they
// are stored without a line feed, so endless output without one cannot grow the buffer forever.
void StdStreamLogCapture::receive(Stream stream, std::string bytes)
{
    auto& carried = m_carried[static_cast<std::size_t>(stream)];
    carried += bytes;
    auto lastLineFeed = carried.rfind('\n');
    if (lastLineFeed == std::string::npos && carried.size() < kMaxCarriedLine)
        return;
    // The level is judged on all carried bytes, the unfinished tail included, and then serves
    // every line completed by this chunk that has no brain level of its own.
    auto levelText = QString::fromUtf8(carried);
    std::size_t end = lastLineFeed == std::string::npos ? carried.size() : lastLineFeed + 1;
    auto complete = QString::fromUtf8(carried.data(), static_cast<qsizetype>(end));
    carried.erase(0, end);
    append(complete, chunkLevel(stream, levelText));
}

// Standard output is not searched for marks or words, so a printed "error" there stays debug.
StdStreamLogCapture::LogLevel StdStreamLogCapture::chunkLevel(Stream stream, QStringView text)
{
    return stream == Stream::output ? LogLevel::debug : detectLevel(text);
}

void StdStreamLogCapture::flushCarried(Stream stream)
{
    auto& carried = m_carried[static_cast<std::size_t>(stream)];
    if (carried.empty())
        return;
    auto text = QString::fromUtf8(carried);
    carried.clear();
    append(text, chunkLevel(stream, text));
}

// The brain writes its leveled lines to standard output, where every other
// line is debug: a brain line keeps the level it was written at.
void StdStreamLogCapture::append(QStringView text, LogLevel chunk)
{
    // The split leaves an empty piece after a closing line feed; it is dropped below together with
    // blank lines, and "\r\n" endings lose their "\r".
    for (auto piece : text.split(u'\n')) {
        if (piece.endsWith(u'\r'))
            piece.chop(1);
        if (!piece.isEmpty())
            appendLine(piece.toString(), brainLineLevel(piece).value_or(chunk));
    }
}

void StdStreamLogCapture::appendLine(QString line, LogLevel level, QDateTime at)
{
    // Makes room before adding, so the list never exceeds kMaxEntries and the oldest row goes
    // first. The removal is announced as its own step because views follow row numbers through the
    // begin and end calls.
    if (static_cast<int>(m_entries.size()) >= kMaxEntries) {
        beginRemoveRows({}, 0, 0);
        m_entries.pop_front();
        endRemoveRows();
    }
    auto row = static_cast<int>(m_entries.size());
    beginInsertRows({}, row, row);
    // Read from the line before the line is moved into the entry.
    auto subsystem = extractSubsystem(line);
    m_entries.push_back({ Uuid::random(), std::move(at), std::move(line), level, std::move(subsystem) });
    endInsertRows();
    Q_EMIT countChanged();
}

void StdStreamLogCapture::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
    Q_EMIT countChanged();
}

// The first match wins, so the marks outrank the words: a text with a check mark and the word
// "error" is info.
StdStreamLogCapture::LogLevel StdStreamLogCapture::detectLevel(QStringView text)
{
    if (text.contains(QChar(kCheckMark)))
        return LogLevel::info;
    if (text.contains(QChar(kWarningSign)))
        return LogLevel::warning;
    if (text.contains(QChar(kCrossMark)))
        return LogLevel::error;
    if (text.contains(u"error", Qt::CaseInsensitive) || text.contains(u"fatal", Qt::CaseInsensitive))
        return LogLevel::error;
    return LogLevel::debug;
}

// An empty result means that the line states no level, because the prefix, the closing bracket or
// a known severity is absent; callers then choose their own. A stated debug level is a real result
// and replaces the chunk's level.
std::optional<StdStreamLogCapture::LogLevel> StdStreamLogCapture::brainLineLevel(QStringView line)
{
    constexpr QStringView prefix = u"[Brain.";
    if (!line.startsWith(prefix))
        return std::nullopt;
    auto close = line.indexOf(u']', prefix.size());
    if (close < 0)
        return std::nullopt;
    auto severity = brain::severityFromRawValue(line.mid(prefix.size(), close - prefix.size()).toString().toStdString());
    if (!severity)
        return std::nullopt;
    switch (*severity) {
    case brain::Severity::error:
        return LogLevel::error;
    case brain::Severity::warn:
        return LogLevel::warning;
    case brain::Severity::info:
        return LogLevel::info;
    case brain::Severity::debug:
        break;
    }
    return LogLevel::debug;
}

// Tries a leading tag first, then a name before a colon: "✓ [Net.Http] up" gives "Net", "Store:
// opened" gives "Store", and a line with neither gives "Other".
QString StdStreamLogCapture::extractSubsystem(QStringView line)
{
    auto points = line.toString().toUcs4();
    qsizetype start = 0;
    while (start < points.size()) {
        char32_t c = points[start];
        // A mark is judged together with the character after it: U+26A0 alone is skipped, but
        // followed by U+FE0F it ends the loop, and the tag behind it is then not at the start.
        bool extended = start + 1 < points.size() && extendsPrevious(points[start + 1]);
        if (extended || !(QChar::isSpace(c) || isSkippedMark(c)))
            break;
        ++start;
    }
    if (start == points.size())
        return QStringLiteral("Other");
    auto rest = afterProgramPrefix(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + start, points.size() - start));
    if (rest.startsWith(u'[')) {
        auto close = rest.indexOf(u']', 1);
        if (close > 0)
            return orOther(trimmedSpacesAndTabs(firstPieceBetweenDots(QStringView(rest).mid(1, close - 1))));
    }
    auto colon = rest.indexOf(u':');
    if (colon < 0)
        return QStringLiteral("Other");
    // The text before a colon must look like a name: "10:30 started" and "see here: x" both give
    // "Other", the first for its leading digit and the second for its space.
    auto name = trimmedSpacesAndTabs(firstPieceBetweenDots(QStringView(rest).left(colon)));
    return isIdentifier(name) ? name : QStringLiteral("Other");
}

QString StdStreamLogCapture::rawValue(LogLevel level)
{
    switch (level) {
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    case LogLevel::debug:
        break;
    }
    return QStringLiteral("debug");
}

int StdStreamLogCapture::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant StdStreamLogCapture::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& entry = m_entries[static_cast<std::size_t>(index.row())];
    switch (role) {
    case TimeRole:
        return entry.timestamp;
    case TextRole:
    case Qt::DisplayRole:
        return entry.text;
    case LevelRole:
        return rawValue(entry.level);
    case SubsystemRole:
        return entry.subsystem;
    default:
        return {};
    }
}

QHash<int, QByteArray> StdStreamLogCapture::roleNames() const
{
    return { { TimeRole, "timestamp" }, { TextRole, "text" }, { LevelRole, "level" }, { SubsystemRole, "subsystem" } };
}

QStringList StdStreamLogCapture::availableSubsystems() const
{
    QStringList names;
    for (const auto& entry : m_entries)
        if (!names.contains(entry.subsystem))
            names.push_back(entry.subsystem);
    // Names that differ only in case are both kept, and the stable sort leaves them in the order
    // they first appeared.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace kiv::desktop

#include "moc_StdStreamLogCapture.cpp"
