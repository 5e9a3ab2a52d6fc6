/*
 * Maps an app id to a file path and converts a canvas layout to and from the JSON text stored
 * there. Loading runs path, read and decode in turn and drops the reason for a failure, while
 * saving and deleting report theirs. The encoder and decoder spell out the same key names
 * separately, so a change to one needs the same change in the other.
 */
#include "KivAppKit/CardPersistence.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <algorithm>
#include <filesystem>

namespace kiv::appkit {

namespace {

constexpr std::string_view kLayoutFolder = "layout";
constexpr std::string_view kFileSuffix = ".json";

Expected<CardSnapshot> decodeCard(const json::Value& card)
{
    if (!card.is_object())
        return fail("a card of the layout is not a JSON object");
    // Each field is required, so a key added here makes load() return nothing for files saved
    // without it.
    CardSnapshot snapshot;
    snapshot.x = KIV_TRY(json::number(card, "x"));
    snapshot.y = KIV_TRY(json::number(card, "y"));
    snapshot.width = KIV_TRY(json::number(card, "width"));
    snapshot.height = KIV_TRY(json::number(card, "height"));
    snapshot.collapsed = KIV_TRY(json::boolean(card, "collapsed"));
    snapshot.visible = KIV_TRY(json::boolean(card, "visible"));
    snapshot.zIndex = KIV_TRY(json::integer(card, "zIndex"));
    return snapshot;
}

} // namespace

CardPersistence::CardPersistence(std::string dataDirectory)
    : m_layoutDirectory(std::move(dataDirectory) + "/" + std::string(kLayoutFolder))
{
}

Expected<std::string> CardPersistence::layoutPath(std::string_view appID) const
{
    KIV_TRY(base::createDirectories(m_layoutDirectory));
    std::string name(appID);
    // A "/" left in the name would point into a subfolder, which is not created here. "a/b"
    // becomes "a_b.json".
    std::replace(name.begin(), name.end(), '/', '_');
    return m_layoutDirectory + "/" + name + std::string(kFileSuffix);
}

std::optional<CardLayoutSnapshot> CardPersistence::load(std::string_view appID) const
{
    // A caller gets the same empty result for a first run and for a damaged file, so it cannot
    // tell them apart.
    auto path = layoutPath(appID);
    if (!path)
        return std::nullopt;
    auto text = base::readFile(*path);
    if (!text)
        return std::nullopt;
    auto decoded = decode(*text);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

Expected<void> CardPersistence::save(const CardLayoutSnapshot& snapshot) const
{
    // The file name comes from the snapshot's own appID, so that field must be set before saving.
    auto path = KIV_TRY(layoutPath(snapshot.appID));
    return base::writeFileAtomically(path, encode(snapshot));
}

Expected<void> CardPersistence::deleteLayout(std::string_view appID) const
{
    auto path = KIV_TRY(layoutPath(appID));
    std::error_code error;
    // The error_code overload does not throw for filesystem errors and leaves the code clear when
    // the file is missing, which is why deleting twice succeeds.
    std::filesystem::remove(path, error);
    if (error)
        return std::unexpected(systemError("remove", path, error.value()));
    return {};
}

std::string CardPersistence::encode(const CardLayoutSnapshot& snapshot)
{
    // Starts as an object so that a layout without cards is written as {} and not null.
    auto cards = json::Value::object();
    for (const auto& [id, card] : snapshot.cards) {
        // nlohmann turns a braced list of string-first pairs into an object, so this is one JSON
        // object per card.
        cards[id] = { { "x", card.x }, { "y", card.y }, { "width", card.width }, { "height", card.height },
            { "collapsed", card.collapsed }, { "visible", card.visible }, { "zIndex", card.zIndex } };
    }
    // nlohmann's objects keep their keys sorted, which the file wants.
    return json::dump({ { "appID", snapshot.appID }, { "cards", std::move(cards) } }, json::Layout::pretty);
}

Expected<CardLayoutSnapshot> CardPersistence::decode(std::string_view text)
{
    auto value = KIV_TRY(json::parse(text));
    if (!value.is_object())
        return fail("a card layout file must hold one JSON object");
    CardLayoutSnapshot snapshot;
    snapshot.appID = KIV_TRY(json::string(value, "appID"));
    const auto* cards = KIV_TRY(json::object(value, "cards"));
    // The first card that fails to decode ends the whole decode.
    for (const auto& [id, card] : cards->items())
        snapshot.cards.emplace(id, KIV_TRY(decodeCard(card)));
    return snapshot;
}

} // namespace kiv::appkit
