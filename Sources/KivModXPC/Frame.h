#pragma once

#include "KivModXPC/Messages.h"
#include "KivModXPC/WireError.h"

#include <expected>
#include <string>
#include <string_view>

namespace kiv::modxpc {

// One frame: a 4-byte little-endian body length, then the JSON body of one
// message.
struct Frame {
    // The whole frame, prefix and body, in one buffer of exactly N + 4 bytes.
    // A body over the cap is refused before anything is built.
    static std::expected<std::string, WireError> encode(const ParentToChild& message);
    static std::expected<std::string, WireError> encode(const ChildToParent& message);

    // One body as the given message type; every fault is `codecFailure`.
    template <typename Message>
    static std::expected<Message, WireError> decode(std::string_view body);
};

template <>
std::expected<ParentToChild, WireError> Frame::decode<ParentToChild>(std::string_view body);
template <>
std::expected<ChildToParent, WireError> Frame::decode<ChildToParent>(std::string_view body);

} // namespace kiv::modxpc
