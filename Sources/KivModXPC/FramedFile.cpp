/*
 * Sends and receives length-prefixed frames over one file descriptor. send loops until the whole
 * frame is written; recv reads the four-byte prefix and then exactly that many body bytes. Each
 * direction holds its own lock for a whole frame, and close takes both before it releases the
 * descriptor, so no transfer is running when the descriptor goes.
 */
#include "KivModXPC/FramedFile.h"

#include "KivBase/Error.h"
#include "KivModXPC/Kit.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::modxpc {

namespace {

constexpr std::size_t kPrefixBytes = 4;

// send() with MSG_NOSIGNAL where the handle is a socket, so a vanished peer
// is EPIPE rather than a signal; write() for anything else.
ssize_t writeSome(int fd, const char* data, std::size_t count, bool& isSocket)
{
    if (isSocket) {
        auto written = ::send(fd, data, count, MSG_NOSIGNAL);
        if (written >= 0 || errno != ENOTSOCK)
            return written;
        isSocket = false;
    }
    return ::write(fd, data, count);
}

} // namespace

FramedFile::FramedFile(base::FileDescriptor handle)
    : m_handle(std::move(handle))
{
}

FramedFile::~FramedFile()
{
    close();
}

std::expected<void, WireError> FramedFile::send(std::string_view frame)
{
    std::lock_guard lock(m_writeLock);
    // Each frame starts out assuming a socket; the first ENOTSOCK clears this, and the rest of the
    // frame goes through write.
    bool isSocket = true;
    while (!frame.empty()) {
        auto written = writeSome(m_handle.get(), frame.data(), frame.size(), isSocket);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(WireError::handle(systemError("send", "module wire").message));
        }
        frame.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<FramedFile::ReadEnd, WireError> FramedFile::readExactly(char* buffer, std::size_t count)
{
    std::size_t collected = 0;
    while (collected < count) {
        auto got = ::read(m_handle.get(), buffer + collected, count - collected);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (collected == 0)
                return ReadEnd::endedBeforeFirstByte;
            return std::unexpected(WireError::handle(systemError("read", "module wire").message));
        }
        if (got == 0) {
            // An end at byte zero is left for recv to judge, since only it knows whether a frame
            // had begun: at the prefix it is a normal end, at the body an endOfStream error.
            if (collected == 0)
                return ReadEnd::endedBeforeFirstByte;
            return std::unexpected(WireError::shortRead(count, collected));
        }
        collected += static_cast<std::size_t>(got);
    }
    return ReadEnd::complete;
}

std::expected<std::optional<std::string>, WireError> FramedFile::recv()
{
    std::lock_guard lock(m_readLock);
    unsigned char prefix[kPrefixBytes];
    auto prefixEnd = readExactly(reinterpret_cast<char*>(prefix), kPrefixBytes);
    if (!prefixEnd)
        return std::unexpected(prefixEnd.error());
    if (*prefixEnd == ReadEnd::endedBeforeFirstByte)
        return std::optional<std::string>();
    // Little-endian, so 44, 1, 0, 0 is 300. The last byte is cast first because 128 or more
    // shifted left by 24 does not fit a signed int.
    std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (std::uint32_t(prefix[3]) << 24);
    if (length > KivModXPCKit::maxMessageBytes)
        return std::unexpected(WireError::messageTooLarge(length));
    std::string body(length, '\0');
    if (length == 0)
        return body;
    auto bodyEnd = readExactly(body.data(), length);
    if (!bodyEnd)
        return std::unexpected(bodyEnd.error());
    if (*bodyEnd == ReadEnd::endedBeforeFirstByte)
        return std::unexpected(WireError::endOfStream());
    return body;
}

void FramedFile::close()
{
    std::call_once(m_closed, [this] {
        if (!m_handle.valid())
            return;
        ::shutdown(m_handle.get(), SHUT_RDWR);
        // Taken only after the shutdown: a recv blocked in read holds m_readLock, so locking first
        // would wait for data that may never come.
        std::scoped_lock both(m_writeLock, m_readLock);
        m_handle.reset();
    });
}

} // namespace kiv::modxpc
