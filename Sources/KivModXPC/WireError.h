#pragma once

#include <cstdint>
#include <string>

namespace kiv::modxpc {

// What went wrong on the module wire. `handle` carries a failed read, write
// or close of the socket itself, named by the system call.
struct WireError {
    enum class Kind {
        shortRead,
        messageTooLarge,
        codecFailure,
        endOfStream,
        handle,
    };

    Kind kind;
    std::uint64_t expected { 0 };
    std::uint64_t got { 0 };
    std::uint64_t byteCount { 0 };
    std::string text;

    static WireError shortRead(std::uint64_t expected, std::uint64_t got) { return { Kind::shortRead, expected, got, 0, {} }; }
    static WireError messageTooLarge(std::uint64_t byteCount) { return { Kind::messageTooLarge, 0, 0, byteCount, {} }; }
    static WireError codecFailure(std::string text) { return { Kind::codecFailure, 0, 0, 0, std::move(text) }; }
    static WireError endOfStream() { return { Kind::endOfStream, 0, 0, 0, {} }; }
    static WireError handle(std::string text) { return { Kind::handle, 0, 0, 0, std::move(text) }; }

    std::string description() const;
};

} // namespace kiv::modxpc
