/*
 * Converts a draft's record to JSON and back. The two functions share key names and date form, so
 * a change in one needs the same change in the other, and manifests already on disk must still
 * decode. Decoding checks the id before the other fields and stops at the first required field
 * that fails.
 */
#include "KivDidOdura/Drafts/ModuleDraft.h"

#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"

#include <chrono>

namespace kiv::didodura {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds: the epoch the record's dates count from.

double referenceSeconds(time::TimePoint moment)
{
    return time::secondsSinceReferenceDate(moment);
}

} // namespace

nlohmann::json encodeDraft(const ModuleDraft& draft)
{
    return nlohmann::json {
        { "id", draft.id.text() },
        { "name", draft.name },
        { "targetAppId", draft.targetAppId },
        { "icon", draft.icon },
        { "createdAt", referenceSeconds(draft.createdAt) },
        { "updatedAt", referenceSeconds(draft.updatedAt) },
        { "priceCents", draft.priceCents },
    };
}

Expected<ModuleDraft> decodeDraft(const nlohmann::json& record)
{
    if (!record.is_object())
        return fail("A draft record must be a JSON object.");
    auto idText = KIV_TRY(json::string(record, "id"));
    auto id = Uuid::parse(idText);
    if (!id)
        return fail("The draft record's id \"" + idText + "\" is not a UUID.");
    ModuleDraft draft { .id = *id };
    draft.name = KIV_TRY(json::string(record, "name"));
    draft.targetAppId = KIV_TRY(json::string(record, "targetAppId"));
    draft.icon = json::stringIfPresent(record, "icon").value_or(std::string(ModuleDraft::kDefaultIcon));
    // Two steps can fail here, reading the number and turning it into a time point, and either one
    // ends the decoding.
    draft.createdAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(record, "createdAt")), "createdAt"));
    draft.updatedAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(record, "updatedAt")), "updatedAt"));
    draft.priceCents = json::integerIfPresent(record, "priceCents").value_or(0);
    return draft;
}

} // namespace kiv::didodura
