#include "KivBrain/Mesh/MeshAppEnvelope.h"

#include "KivBase/Json.h"

namespace kiv::brain::meshenvelope {

namespace {

Expected<json::Value> objectOf(std::string_view payload)
{
    auto value = KIV_TRY(json::parse(payload));
    if (!value.is_object())
        return fail("the mesh envelope is not a JSON object");
    return value;
}

} // namespace

Expected<std::string> kindOf(std::string_view payload)
{
    auto value = KIV_TRY(objectOf(payload));
    return json::string(value, "kind");
}

} // namespace kiv::brain::meshenvelope
