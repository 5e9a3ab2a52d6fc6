#include "KivBrain/MeshAppEnvelope.h"

#include "KivBase/Base64.h"
#include "KivBase/Json.h"

#include <limits>

namespace kiv::brain::meshenvelope {

namespace {

Expected<json::Value> objectOf(std::string_view payload)
{
    auto value = KIV_TRY(json::parse(payload));
    if (!value.is_object())
        return fail("the mesh envelope is not a JSON object");
    return value;
}

Expected<std::map<std::string, std::string>> headersOf(const json::Value& value)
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

} // namespace

Expected<std::string> kindOf(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    return json::string(value, "kind");
}

MeshGatewayEnvelope makeRequest(std::string requestID, MeshGatewayRequest request)
{
    return { std::string(Kind::gatewayRequest), std::move(requestID), std::move(request) };
}

std::string encodeRequest(const MeshGatewayEnvelope& envelope)
{
    json::Value headers = json::Value::object();
    for (const auto& [name, text] : envelope.request.headers)
        headers[name] = text;
    return json::dump({ { "kind", envelope.kind }, { "request_id", envelope.requestID }, { "method", envelope.request.method },
        { "path", envelope.request.path }, { "headers", headers }, { "body", base::base64Encode(envelope.request.body) } });
}

Expected<MeshGatewayEnvelope> decodeRequest(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshGatewayEnvelope envelope;
    envelope.kind = KIV_TRY(json::string(value, "kind"));
    envelope.requestID = KIV_TRY(json::string(value, "request_id"));
    envelope.request.method = KIV_TRY(json::string(value, "method"));
    envelope.request.path = KIV_TRY(json::string(value, "path"));
    envelope.request.headers = KIV_TRY(headersOf(*KIV_TRY(json::object(value, "headers"))));
    envelope.request.body = KIV_TRY(base::base64Decode(KIV_TRY(json::string(value, "body"))));
    return envelope;
}

std::string encodeChunk(const MeshGatewayResponseChunk& chunk)
{
    json::Value value { { "kind", chunk.kind }, { "request_id", chunk.requestID }, { "body_chunk", base::base64Encode(chunk.bodyChunk) },
        { "eof", chunk.eof } };
    if (chunk.statusCode)
        value["status_code"] = *chunk.statusCode;
    if (chunk.headers) {
        json::Value headers = json::Value::object();
        for (const auto& [name, text] : *chunk.headers)
            headers[name] = text;
        value["headers"] = headers;
    }
    return json::dump(value);
}

Expected<MeshGatewayResponseChunk> decodeChunk(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    MeshGatewayResponseChunk chunk;
    chunk.kind = KIV_TRY(json::string(value, "kind"));
    chunk.requestID = KIV_TRY(json::string(value, "request_id"));
    if (auto status = KIV_TRY(json::optionalInteger(value, "status_code"))) {
        if (*status < std::numeric_limits<int>::min() || *status > std::numeric_limits<int>::max())
            return fail("the mesh envelope's \"status_code\" is out of range");
        chunk.statusCode = static_cast<int>(*status);
    }
    if (const auto* headers = json::find(value, "headers"); headers && !headers->is_null())
        chunk.headers = KIV_TRY(headersOf(*headers));
    chunk.bodyChunk = KIV_TRY(base::base64Decode(KIV_TRY(json::string(value, "body_chunk"))));
    chunk.eof = KIV_TRY(json::boolean(value, "eof"));
    return chunk;
}

} // namespace kiv::brain::meshenvelope
