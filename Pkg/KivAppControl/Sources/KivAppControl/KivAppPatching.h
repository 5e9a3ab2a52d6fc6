#pragma once

#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivAppValue.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::appcontrol {

// For adopters whose state is one record with a JSON form (nlohmann's
// to_json/from_json): the record as a state map, a patch merged by dot paths,
// and the record read back.
namespace kivapppatching {

// Keys of a patch are dot paths: "latticeRender.shader" names the member
// "shader" of the object under "latticeRender". A one-component key merges
// objects deeply; a longer path creates or replaces the objects along it and
// replaces the value at its end. Empty components are dropped; a path never
// indexes an array. Null is stored, not removed.
KivAppState merge(const KivAppState& patch, const KivAppState& state);

Expected<KivAppState> stateFromJson(const nlohmann::json& json);

template <typename Record>
Expected<KivAppState> stateDict(const Record& record)
{
    nlohmann::json json;
    try {
        json = record;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return stateFromJson(json);
}

template <typename Record>
Expected<Record> decode(const KivAppState& state)
{
    auto json = KIV_TRY(stateToJson(state));
    try {
        return json.get<Record>();
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace kivapppatching

} // namespace kiv::appcontrol
