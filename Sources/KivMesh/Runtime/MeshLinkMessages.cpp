#include "KivMesh/Runtime/MeshLinkMessages.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <chrono>

namespace kiv::mesh {

namespace {

Expected<MeshDate> dateAt(const json::Value& object, std::string_view key)
{
    const double seconds = KIV_TRY(json::number(object, key));
    // A sender's date is shown and compared as a moment: one the clock cannot hold is refused here.
    KIV_TRY(time::fromSecondsSinceReferenceDate(seconds, key));
    return MeshDate { seconds };
}

Expected<json::Value> objectOf(std::string_view payload)
{
    auto value = KIV_TRY(json::parse(payload));
    if (!value.is_object())
        return fail("a mesh message is one JSON object");
    return value;
}

} // namespace

MeshDate MeshDate::now()
{
    return fromUnixSeconds(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

Expected<std::string> MeshLinkRequest::encode() const
{
    return json::checkedDump(json::Value { { "kind", kind }, { "id", id }, { "sender_label", senderLabel }, { "sent_at", sentAt.sinceReference } });
}

Expected<MeshLinkRequest> MeshLinkRequest::decode(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshLinkRequest request;
    request.kind = KIV_TRY(json::string(value, "kind"));
    request.id = KIV_TRY(json::string(value, "id"));
    request.senderLabel = KIV_TRY(json::string(value, "sender_label"));
    request.sentAt = KIV_TRY(dateAt(value, "sent_at"));
    return request;
}

Expected<std::string> MeshLinkAccept::encode() const
{
    return json::checkedDump(json::Value { { "kind", kind }, { "request_id", requestID }, { "accepted_at", acceptedAt.sinceReference } });
}

Expected<MeshLinkAccept> MeshLinkAccept::decode(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshLinkAccept accept;
    accept.kind = KIV_TRY(json::string(value, "kind"));
    accept.requestID = KIV_TRY(json::string(value, "request_id"));
    accept.acceptedAt = KIV_TRY(dateAt(value, "accepted_at"));
    return accept;
}

Expected<std::string> MeshLinkReject::encode() const
{
    json::Value body { { "kind", kind }, { "request_id", requestID }, { "rejected_at", rejectedAt.sinceReference } };
    if (reason)
        body["reason"] = *reason;
    return json::checkedDump(body);
}

Expected<MeshLinkReject> MeshLinkReject::decode(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshLinkReject reject;
    reject.kind = KIV_TRY(json::string(value, "kind"));
    reject.requestID = KIV_TRY(json::string(value, "request_id"));
    reject.rejectedAt = KIV_TRY(dateAt(value, "rejected_at"));
    if (const auto* reason = json::find(value, "reason"); reason && !reason->is_null())
        reject.reason = KIV_TRY(json::string(value, "reason"));
    return reject;
}

Expected<std::string> MeshReceipt::encode() const
{
    json::Value body { { "kind", kind }, { "message_id", messageID }, { "taken", taken } };
    if (reason)
        body["reason"] = *reason;
    return json::checkedDump(body);
}

Expected<MeshReceipt> MeshReceipt::decode(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshReceipt receipt;
    receipt.kind = KIV_TRY(json::string(value, "kind"));
    receipt.messageID = KIV_TRY(json::string(value, "message_id"));
    receipt.taken = KIV_TRY(json::boolean(value, "taken"));
    if (const auto* reason = json::find(value, "reason"); reason && !reason->is_null())
        receipt.reason = KIV_TRY(json::string(value, "reason"));
    return receipt;
}

Expected<std::string> MeshPingMessage::encode() const
{
    return json::checkedDump(
        json::Value { { "kind", kind }, { "id", id }, { "sequence", sequence }, { "sentAt", sentAt.sinceReference }, { "body", body } });
}

Expected<MeshPingMessage> MeshPingMessage::decode(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshPingMessage ping;
    ping.kind = KIV_TRY(json::string(value, "kind"));
    ping.id = KIV_TRY(json::string(value, "id"));
    const auto* sequence = json::find(value, "sequence");
    if (!sequence || !sequence->is_number_unsigned())
        return fail("a ping's \"sequence\" is an unsigned whole number");
    ping.sequence = sequence->get<std::uint64_t>();
    ping.sentAt = KIV_TRY(dateAt(value, "sentAt"));
    ping.body = KIV_TRY(json::string(value, "body"));
    return ping;
}

} // namespace kiv::mesh
