#include "KivBase/InotifyReader.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kiv::base {

namespace {

// One read of the event queue; a larger burst is taken in several reads.
constexpr std::size_t eventChunkBytes = 64 * 1024;

} // namespace

Expected<std::unique_ptr<InotifyReader>> InotifyReader::create(std::string_view subject)
{
    FileDescriptor inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify.valid())
        return std::unexpected(systemError("inotify_init1", subject));
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid())
        return std::unexpected(systemError("eventfd", subject));
    return std::unique_ptr<InotifyReader>(new InotifyReader(std::move(inotify), std::move(wake)));
}

InotifyReader::InotifyReader(FileDescriptor inotify, FileDescriptor wake)
    : m_inotify(std::move(inotify))
    , m_wake(std::move(wake))
{
}

InotifyReader::~InotifyReader()
{
    std::uint64_t one = 1;
    (void)::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
}

bool InotifyReader::addWatch(const std::string& folder, std::uint32_t events)
{
    int watch = ::inotify_add_watch(m_inotify.get(), folder.c_str(), events);
    if (watch < 0)
        return false;
    m_folders[watch] = folder;
    return true;
}

void InotifyReader::start(OnEvent onEvent, OnReadEnd readEnded)
{
    m_onEvent = std::move(onEvent);
    m_readEnded = std::move(readEnded);
    m_thread = std::jthread([this] { run(); });
}

void InotifyReader::run()
{
    alignas(inotify_event) std::array<char, eventChunkBytes> buffer {};
    std::array<pollfd, 2> fds { pollfd { m_inotify.get(), POLLIN, 0 }, pollfd { m_wake.get(), POLLIN, 0 } };
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        for (;;) {
            auto got = ::read(m_inotify.get(), buffer.data(), buffer.size());
            if (got <= 0)
                break;
            for (std::size_t offset = 0; offset < static_cast<std::size_t>(got);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                take(*event);
                offset += sizeof(inotify_event) + event->len;
            }
            m_readEnded();
        }
    }
}

void InotifyReader::take(const inotify_event& event)
{
    if (event.mask & IN_Q_OVERFLOW) {
        m_onEvent({ event.mask, {}, {} });
        return;
    }
    if (event.mask & IN_IGNORED) {
        m_folders.erase(event.wd);
        return;
    }
    auto folder = m_folders.find(event.wd);
    if (folder == m_folders.end() || event.len == 0)
        return;
    // A copy: the handler may add watches, and so change the map.
    std::string path = folder->second;
    m_onEvent({ event.mask, path, event.name });
}

} // namespace kiv::base
