/*
 * Applies patches keyed by dot paths to a state map and turns a record's JSON into such a map.
 * merge() splits each key, sends single components to mergeOne() and longer paths to setPath(),
 * and feeds each result into the next step.
 */
#include "KivAppControl/KivAppPatching.h"

#include <span>
#include <string_view>
#include <vector>

namespace kiv::appcontrol::kivapppatching {

namespace {

std::vector<std::string> splitPath(std::string_view key)
{
    // "a..b." gives "a" and "b"; "" and "." give an empty list, which merge() skips.
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= key.size()) {
        auto dot = key.find('.', start);
        if (dot == std::string_view::npos)
            dot = key.size();
        if (dot > start)
            components.emplace_back(key.substr(start, dot - start));
        start = dot + 1;
    }
    return components;
}

KivAppState mergeOne(const std::string& key, const KivAppValue& value, KivAppState map)
{
    auto existing = map.find(key);
    const auto* patchMembers = value.asObject();
    const auto* existingMembers = existing == map.end() ? nullptr : existing->second.asObject();
    // Objects on both sides go back through merge(), so nested patch keys are split at dots too.
    // Patching {a: {x: 1, y: 2}} with {a: {x: 3}} keeps y.
    if (patchMembers && existingMembers) {
        existing->second = KivAppValue(merge(*patchMembers, *existingMembers));
        return map;
    }
    map[key] = value;
    return map;
}

KivAppState setPath(std::span<const std::string> path, const KivAppValue& value, KivAppState map)
{
    if (path.empty())
        return map;
    if (path.size() == 1) {
        map[path.front()] = value;
        return map;
    }
    // Starts empty when the member is missing or not an object: setting "a.b" to 1 where a is 5
    // gives {a: {b: 1}}.
    KivAppState child;
    if (auto found = map.find(path.front()); found != map.end()) {
        if (const auto* members = found->second.asObject())
            child = *members;
    }
    map[path.front()] = KivAppValue(setPath(path.subspan(1), value, std::move(child)));
    return map;
}

} // namespace

KivAppState merge(const KivAppState& patch, const KivAppState& state)
{
    KivAppState result = state;
    for (const auto& [key, value] : patch) {
        auto path = splitPath(key);
        if (path.empty())
            continue;
        if (path.size() == 1)
            result = mergeOne(path.front(), value, std::move(result));
        else
            result = setPath(path, value, std::move(result));
    }
    return result;
}

Expected<KivAppState> stateFromJson(const nlohmann::json& json)
{
    auto value = KIV_TRY(KivAppValue::fromJson(json));
    // A non-finite number has no JSON form, whatever the record's writer did.
    KIV_TRY(value.toJson());
    const auto* members = value.asObject();
    if (!members)
        return KivAppControlError::decodeFailed("Top-level encode is not an object.").failure();
    // Copies the members, since the pointer refers into the local value.
    return *members;
}

} // namespace kiv::appcontrol::kivapppatching
