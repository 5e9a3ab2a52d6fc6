#pragma once

#include "KivBase/FileDescriptor.h"
#include "KivModXPC/WireError.h"

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::modxpc {

// One end of the module wire. Shared by every thread of its peer: one send
// and one receive may run at once, each direction under its own lock, so
// frames from several writers never interleave.
class FramedFile {
public:
    explicit FramedFile(base::FileDescriptor handle);
    ~FramedFile();
    FramedFile(const FramedFile&) = delete;
    FramedFile& operator=(const FramedFile&) = delete;

    // Writes one frame made by `Frame::encode` whole. A peer that has gone
    // away is an error, never SIGPIPE.
    std::expected<void, WireError> send(std::string_view frame);

    // Blocks for the next frame's body; nothing when the stream ended cleanly
    // between frames. After nothing or an error the stream cannot be read on.
    std::expected<std::optional<std::string>, WireError> recv();

    // Wakes a thread blocked in `recv` (which then sees the end of the
    // stream), waits for both directions to finish, and closes the handle.
    // Closing twice does nothing.
    void close();

private:
    enum class ReadEnd {
        complete,
        endedBeforeFirstByte,
    };
    std::expected<ReadEnd, WireError> readExactly(char* buffer, std::size_t count);

    base::FileDescriptor m_handle;
    std::mutex m_writeLock;
    std::mutex m_readLock;
    std::once_flag m_closed;
};

} // namespace kiv::modxpc
