/*
 * Checks the catalogue's JSON codec in both directions, and the rule that decides when a catalogue
 * needs version 2. Decoding is lenient about nulls and unknown keys but rejects the whole document
 * for one missing or mistyped part, naming that part in the error. Encoding is checked by layout
 * and by decoding the text again.
 */
#include "KivVirUrodo/Catalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv::virurodo {
namespace {

// Holds the tolerated oddities together: unknown keys at two levels, a null hash, a prior bundle
// with just a version, and an unknown status.
const char* kTwoModules = R"({
  "version": 2, "updated": "2026-12-01T10:00:00Z", "curation": ["kiv.a", "kiv.b"], "future": {"x": 1},
  "mods": {
    "kiv.a": {"displayName": "A", "icon": "star", "status": "public", "description": "First", "bundleURL": "https://s/a.zip",
              "bundleHash": null, "priorBundle": {"modVersion": "0.9"}, "addedLater": true},
    "kiv.b": {"displayName": "B", "icon": "asset:b", "status": "somedayMaybe", "description": "Second"}
  },
  "handles": {"maker": {"pubkey": "ABCD", "verified": true}}
})";

TEST(CatalogCodec, ReadsNullAsAbsentAndIgnoresUnknownKeys)
{
    auto catalog = decodeCatalog(kTwoModules);
    ASSERT_TRUE(catalog) << catalog.error().message;
    EXPECT_EQ(catalog->version, 2);
    EXPECT_EQ(catalog->curation, (std::vector<std::string> { "kiv.a", "kiv.b" }));
    const auto& a = catalog->mods.at("kiv.a");
    EXPECT_EQ(a.bundleURL, "https://s/a.zip");
    EXPECT_FALSE(a.bundleHash);
    ASSERT_TRUE(a.priorBundle);
    EXPECT_EQ(a.priorBundle->modVersion, "0.9");
    // Status is kept as plain text, so a value this code does not know survives decoding.
    EXPECT_EQ(catalog->mods.at("kiv.b").status, "somedayMaybe");
    EXPECT_EQ(catalog->handles->at("maker").verified, true);
}

TEST(CatalogCodec, RejectsTheWholeDocumentForOneBadPart)
{
    struct Case {
        const char* name;
        const char* document;
        const char* named;
    };
    // Each document has a single defect, so the error can be tied to it. The third text is what
    // the message must contain, a dotted path where the defect is nested.
    const Case cases[] = {
        { "no curation", R"({"version":1,"mods":{}})", "curation" },
        { "entry without description", R"({"version":1,"curation":[],"mods":{"m":{"displayName":"M","icon":"i","status":"public"}}})", "mods.m.description" },
        { "version as text", R"({"version":"1","curation":[],"mods":{}})", "version" },
        { "curation of numbers", R"({"version":1,"curation":[1],"mods":{}})", "curation" },
        { "hash as a number", R"({"version":1,"curation":[],"mods":{"m":{"displayName":"M","icon":"i","status":"s","description":"d","bundleHash":7}}})", "bundleHash" },
        { "binding without key", R"({"version":1,"curation":[],"mods":{},"handles":{"h":{"verified":true}}})", "handles.h.pubkey" },
        { "not JSON", "{", "JSON" },
    };
    for (const auto& c : cases) {
        auto catalog = decodeCatalog(c.document);
        // Must stop the test on success, because error() below needs a failed result.
        ASSERT_FALSE(catalog) << c.name;
        EXPECT_NE(catalog.error().message.find(c.named), std::string::npos) << c.name << ": " << catalog.error().message;
    }
}

TEST(CatalogCodec, WritesSortedPrettyDocumentsWithoutNulls)
{
    Catalog catalog;
    // Curation must keep this order while the modules are sorted by id. The comparison after the
    // round trip would fail if "z", "a" came back sorted.
    catalog.curation = { "z", "a" };
    catalog.mods["z"] = CatalogMod { .displayName = "Z", .icon = "i", .status = "public", .description = "d" };
    catalog.mods["a"] = CatalogMod { .displayName = "A", .icon = "i", .status = "private", .description = "d", .modVersion = "1.0",
        .priorBundle = PriorBundleSnapshot { .bundleURL = "https://x" } };
    auto text = encodeCatalog(catalog);
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  \"curation\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"a\": {"), text.find("\"z\": {"));
    EXPECT_LT(text.find("\"curation\""), text.find("\"mods\""));
    auto back = decodeCatalog(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, catalog);
}

TEST(CatalogCodec, RaisesTheVersionOnlyForCreatorBundleOrPriceFields)
{
    Catalog catalog;
    catalog.mods["m"] = CatalogMod { .displayName = "M", .icon = "i", .status = "public", .description = "d" };
    EXPECT_FALSE(shouldBumpToV2(catalog));
    catalog.mods["m"].priorBundle = PriorBundleSnapshot { .bundleHash = "h" };
    EXPECT_FALSE(shouldBumpToV2(catalog));
    // Creates a map that is present but empty, which does not raise the version; nor does a hash
    // held inside a prior bundle.
    catalog.handles.emplace();
    EXPECT_FALSE(shouldBumpToV2(catalog));
    catalog.mods["m"].priceUSD = "1.99";
    EXPECT_TRUE(shouldBumpToV2(catalog));
}

} // namespace
} // namespace kiv::virurodo
