#include "KivMesh/Runtime/MeshGatewayMessages.h"

#include "KivBase/Base64.h"
#include "KivBase/Json.h"

#include <algorithm>
#include <limits>

namespace kiv::mesh {

namespace {

Expected<json::Value> gatewayEnvelopeOf(std::string_view payload)
{
    auto value = KIV_TRY(json::parse(payload));
    if (!value.is_object())
        return fail("the mesh envelope is not a JSON object");
    return value;
}

Expected<std::map<std::string, std::string>> gatewayHeadersOf(const json::Value& value)
{
    if (!value.is_object())
        return fail("the mesh envelope's \"headers\" is not an object of texts");
    std::map<std::string, std::string> headers;
    for (const auto& [name, text] : value.items()) {
        if (!text.is_string())
            return fail("the mesh envelope's header \"" + name + "\" is not text");
        headers.emplace(name, text.get<std::string>());
    }
    return headers;
}

json::Value gatewayHeadersJSON(const std::map<std::string, std::string>& headers)
{
    json::Value object = json::Value::object();
    for (const auto& [name, text] : headers)
        object[name] = text;
    return object;
}

} // namespace

std::string MeshGatewayRequest::encode() const
{
    return json::dump({ { "kind", kind }, { "request_id", requestID }, { "method", method }, { "path", path }, { "headers", gatewayHeadersJSON(headers) },
        { "body", base::base64Encode(body) } });
}

Expected<MeshGatewayRequest> MeshGatewayRequest::decode(std::string_view payload)
{
    auto value = KIV_TRY(gatewayEnvelopeOf(payload));
    MeshGatewayRequest request;
    request.kind = KIV_TRY(json::string(value, "kind"));
    request.requestID = KIV_TRY(json::string(value, "request_id"));
    request.method = KIV_TRY(json::string(value, "method"));
    request.path = KIV_TRY(json::string(value, "path"));
    request.headers = KIV_TRY(gatewayHeadersOf(*KIV_TRY(json::object(value, "headers"))));
    request.body = KIV_TRY(base::base64Decode(KIV_TRY(json::string(value, "body"))));
    return request;
}

std::string MeshGatewayResponseChunk::encode() const
{
    json::Value value { { "kind", kind }, { "request_id", requestID }, { "body_chunk", base::base64Encode(bodyChunk) }, { "eof", eof } };
    if (statusCode)
        value["status_code"] = *statusCode;
    if (headers)
        value["headers"] = gatewayHeadersJSON(*headers);
    return json::dump(value);
}

Expected<MeshGatewayResponseChunk> MeshGatewayResponseChunk::decode(std::string_view payload)
{
    auto value = KIV_TRY(gatewayEnvelopeOf(payload));
    MeshGatewayResponseChunk chunk;
    chunk.kind = KIV_TRY(json::string(value, "kind"));
    chunk.requestID = KIV_TRY(json::string(value, "request_id"));
    if (auto status = KIV_TRY(json::optionalInteger(value, "status_code"))) {
        if (*status < std::numeric_limits<int>::min() || *status > std::numeric_limits<int>::max())
            return fail("the mesh envelope's \"status_code\" is out of range");
        chunk.statusCode = static_cast<int>(*status);
    }
    if (const auto* headers = json::find(value, "headers"); headers && !headers->is_null())
        chunk.headers = KIV_TRY(gatewayHeadersOf(*headers));
    chunk.bodyChunk = KIV_TRY(base::base64Decode(KIV_TRY(json::string(value, "body_chunk"))));
    chunk.eof = KIV_TRY(json::boolean(value, "eof"));
    return chunk;
}

std::vector<MeshGatewayResponseChunk> MeshGatewayResponseChunk::answer(
    const std::string& requestID, int statusCode, const std::map<std::string, std::string>& headers, std::string_view body)
{
    std::vector<MeshGatewayResponseChunk> chunks;
    std::size_t offset = 0;
    do {
        MeshGatewayResponseChunk chunk;
        chunk.requestID = requestID;
        if (chunks.empty()) {
            chunk.statusCode = statusCode;
            chunk.headers = headers;
        }
        const auto length = std::min(maxBodyBytes, body.size() - offset);
        chunk.bodyChunk = std::string(body.substr(offset, length));
        offset += length;
        chunk.eof = offset == body.size();
        chunks.push_back(std::move(chunk));
    } while (offset < body.size());
    return chunks;
}

MeshGatewayResponseChunk MeshGatewayResponseChunk::jsonError(const std::string& requestID, int statusCode, std::string_view message)
{
    auto chunks = answer(requestID, statusCode, { { "Content-Type", "application/json" } }, json::dump({ { "error", message } }));
    return std::move(chunks.front());
}

} // namespace kiv::mesh
