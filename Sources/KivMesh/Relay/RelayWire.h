#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// The messages a node and a WebSocket relay exchange, each one JSON object
// sent as one WebSocket message.
namespace RelayWireKind {
inline constexpr std::string_view auth = "relay-auth";
inline constexpr std::string_view authResult = "relay-auth-result";
inline constexpr std::string_view forward = "relay-forward";
} // namespace RelayWireKind

// Decoding takes `kind` as it stands: the reader checks it.
struct RelayAuthFrame {
    std::string kind { RelayWireKind::auth };
    std::string nodeID;
    std::string signingPublicKeyHex;
    std::int64_t timestampEpoch { 0 };
    std::string nonceHex;
    std::string signatureHex;

    static RelayAuthFrame make(std::string nodeID, std::string signingPublicKeyHex, std::int64_t timestampEpoch, std::string nonceHex,
        std::string signatureHex);
    // What the sign-in signature covers; the signing key is not part of it.
    static std::string canonicalBytes(std::string_view nodeID, std::int64_t timestampEpoch, std::string_view nonceHex);

    std::string encoded() const;
    static Expected<RelayAuthFrame> decode(std::string_view json);
    bool operator==(const RelayAuthFrame&) const = default;
};

struct RelayAuthResultFrame {
    // The refusals the client knows; a relay may send others.
    struct Reason {
        static constexpr std::string_view signatureInvalid = "signature_invalid";
        static constexpr std::string_view timestampSkew = "timestamp_skew";
        static constexpr std::string_view nodeIDMismatch = "node_id_mismatch";
        static constexpr std::string_view notAllowlisted = "not_allowlisted";
        static constexpr std::string_view alreadyConnected = "already_connected";
        static constexpr std::string_view nonceReplayed = "nonce_replayed";
    };

    std::string kind { RelayWireKind::authResult };
    bool ok { false };
    std::optional<std::string> reason;

    static RelayAuthResultFrame make(bool ok, std::optional<std::string> reason);
    std::string encoded() const;
    static Expected<RelayAuthResultFrame> decode(std::string_view json);
    bool operator==(const RelayAuthResultFrame&) const = default;
};

// One sealed envelope, or one piece of it. A piece carries all three chunk
// fields; a whole envelope none.
struct RelayForwardFrame {
    std::string kind { RelayWireKind::forward };
    std::string to;
    std::string ciphertext;
    std::optional<std::string> chunkID;
    std::optional<std::int64_t> chunkIndex;
    std::optional<std::int64_t> chunkTotal;

    static RelayForwardFrame make(std::string to, std::string ciphertext, std::optional<std::string> chunkID = std::nullopt,
        std::optional<std::int64_t> chunkIndex = std::nullopt, std::optional<std::int64_t> chunkTotal = std::nullopt);
    bool isChunk() const { return chunkID && chunkIndex && chunkTotal; }
    // The chunk keys are written only when all three are set.
    std::string encoded() const;
    static Expected<RelayForwardFrame> decode(std::string_view json);
    bool operator==(const RelayForwardFrame&) const = default;
};

// How talking to a relay fails. Equal when the case and the text are.
struct RelayClientError {
    enum class Case {
        authRejected,
        connectionFailed,
        clockSkewAfterResync,
        malformedResponse,
        sealingFailed,
        alreadyClosed,
    };
    Case kind;
    // The relay's refusal reason, or what failed on the connection.
    std::string text;

    static RelayClientError authRejected(std::string reason) { return { Case::authRejected, std::move(reason) }; }
    static RelayClientError connectionFailed(std::string what) { return { Case::connectionFailed, std::move(what) }; }
    static RelayClientError clockSkewAfterResync() { return { Case::clockSkewAfterResync, {} }; }
    static RelayClientError malformedResponse() { return { Case::malformedResponse, {} }; }
    static RelayClientError sealingFailed() { return { Case::sealingFailed, {} }; }
    static RelayClientError alreadyClosed() { return { Case::alreadyClosed, {} }; }

    std::string description() const;
    bool operator==(const RelayClientError&) const = default;
};

template <typename T>
using RelayExpected = std::expected<T, RelayClientError>;

inline std::unexpected<RelayClientError> relayFail(RelayClientError error) { return std::unexpected(std::move(error)); }

} // namespace kiv::mesh
