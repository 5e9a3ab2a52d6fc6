#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// A date on the mesh's wire: seconds, with fraction, since
// 2001-01-01 00:00:00 UTC, from the sender's clock.
struct MeshDate {
    static constexpr double unixSecondsAt2001 = 978307200.0;
    double sinceReference { 0 };

    static MeshDate now();
    static MeshDate fromUnixSeconds(double seconds) { return { seconds - unixSecondsAt2001 }; }
    double unixSeconds() const { return sinceReference + unixSecondsAt2001; }
    bool operator==(const MeshDate&) const = default;
};

// The small messages two connected nodes send each other, each one payload
// with its "kind" beside its own fields. The channel names the sender, so
// none carries a sender or a signature. Decoding ignores unknown keys and
// does not look at "kind": the receiver chose the record by it.
struct MeshLinkRequest {
    std::string kind { "link-request" };
    std::string id;
    std::string senderLabel;
    MeshDate sentAt;

    Expected<std::string> encode() const;
    static Expected<MeshLinkRequest> decode(std::string_view payload);
    bool operator==(const MeshLinkRequest&) const = default;
};

struct MeshLinkAccept {
    std::string kind { "link-accept" };
    std::string requestID;
    MeshDate acceptedAt;

    Expected<std::string> encode() const;
    static Expected<MeshLinkAccept> decode(std::string_view payload);
    bool operator==(const MeshLinkAccept&) const = default;
};

struct MeshLinkReject {
    std::string kind { "link-reject" };
    std::string requestID;
    MeshDate rejectedAt;
    std::optional<std::string> reason;

    Expected<std::string> encode() const;
    static Expected<MeshLinkReject> decode(std::string_view payload);
    bool operator==(const MeshLinkReject&) const = default;
};

// A node's answer to a link request or a ping it was sent: whether it took
// it (the request awaits its owner, the ping is logged) and, when not, why.
// Only nodes that announce `receiptsCapability` in their handshake send one.
struct MeshReceipt {
    static constexpr std::string_view receiptKind = "receipt";
    std::string kind { receiptKind };
    // The `id` of the request or ping answered.
    std::string messageID;
    bool taken { false };
    std::optional<std::string> reason;

    Expected<std::string> encode() const;
    static Expected<MeshReceipt> decode(std::string_view payload);
    bool operator==(const MeshReceipt&) const = default;
};

// Keeps the camel-case "sentAt" of its first senders.
struct MeshPingMessage {
    std::string kind { "ping" };
    std::string id;
    std::uint64_t sequence { 0 };
    MeshDate sentAt;
    std::string body;

    Expected<std::string> encode() const;
    static Expected<MeshPingMessage> decode(std::string_view payload);
    bool operator==(const MeshPingMessage&) const = default;
};

} // namespace kiv::mesh
