#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The records of a voice or video call between two mesh nodes: the signals
// they exchange, the codec a side proposes, a call's live state and the
// entry left when it ends. Nodes are named by their mesh node ids.
namespace kiv::mesh {

enum class CallSignalType { offer, answer, reject, hangup, iceCandidate, mute, videoToggle, screenStart, screenStop };

std::string_view rawText(CallSignalType type);
// Exact, case-sensitive; nothing for any other text.
std::optional<CallSignalType> callSignalTypeFromText(std::string_view text);

enum class CallState { idle, outgoingRinging, incomingRinging, connecting, active, ended };

std::string_view rawText(CallState state);
std::optional<CallState> callStateFromText(std::string_view text);

struct CallCodecInfo {
    std::string videoCodec;
    std::string videoProfile;
    std::int64_t videoBitrate = 0;
    std::int64_t videoWidth = 0;
    std::int64_t videoHeight = 0;
    std::int64_t videoFPS = 0;
    std::string audioCodec;
    std::int64_t audioSampleRate = 0;
    std::int64_t audioChannels = 0;
    std::int64_t audioBitrate = 0;

    static const CallCodecInfo defaultOffer;
    static const CallCodecInfo audioOnly;

    bool operator==(const CallCodecInfo&) const = default;
};

struct CallSignalPayload {
    std::string callID;
    CallSignalType signalType = CallSignalType::offer;
    std::string callerNodeID;
    std::string calleeNodeID;
    std::optional<std::string> displayName;
    std::optional<CallCodecInfo> codec;
    std::optional<std::int64_t> mediaUDPPort;
    std::optional<std::string> mediaKeyHex;
    std::optional<std::string> iceEndpoint;
    std::optional<bool> isMuted;
    std::optional<bool> isVideoEnabled;
    std::optional<std::string> reason;

    bool operator==(const CallSignalPayload&) const = default;
};

// Who a call is with and when it began, as both a live call and its
// history entry keep it.
struct CallParties {
    std::string id;
    std::string peerNodeID;
    std::string peerDisplayName;
    bool isVideo = false;
    bool isOutgoing = false;
    time::TimePoint startTime;

    bool operator==(const CallParties&) const = default;
};

struct CallInfo : CallParties {
    CallState state = CallState::idle;
    double duration = 0;
    bool isMuted = false;
    bool isVideoEnabled = false;
    bool isScreenSharing = false;
    double packetLoss = 0;
    double latencyMs = 0;
    std::optional<std::string> peerMediaKeyHex;
    std::optional<std::int64_t> peerMediaUDPPort;

    bool operator==(const CallInfo&) const = default;
};

struct CallHistoryEntry : CallParties {
    time::TimePoint endTime;
    double duration = 0;
    std::string outcome;

    bool operator==(const CallHistoryEntry&) const = default;
};

// JSON forms: the field names as keys, in field order; an absent optional
// field writes no key. Dates are seconds since 1 January 2001.
nlohmann::ordered_json toJSON(const CallCodecInfo& codec);
nlohmann::ordered_json toJSON(const CallSignalPayload& signal);
nlohmann::ordered_json toJSON(const CallHistoryEntry& entry);

Expected<CallCodecInfo> decodeCallCodecInfo(const nlohmann::ordered_json& object);
Expected<CallSignalPayload> decodeCallSignalPayload(const nlohmann::ordered_json& object);
Expected<CallHistoryEntry> decodeCallHistoryEntry(const nlohmann::ordered_json& object);

} // namespace kiv::mesh
