/*
 * Checks how a patch is merged into an app's state and how C++ records turn into state maps and
 * back. The merge cases are JSON texts, parsed into states on both sides so that they compare by
 * value. Lattice is the sample record, and it takes part through nlohmann's to_json and from_json
 * hooks.
 */
#include "KivAppControl/KivAppPatching.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kiv::appcontrol;

namespace {

KivAppState state(const char* text)
{
    return kivapppatching::stateFromJson(nlohmann::json::parse(text)).value();
}

struct Lattice {
    int count;
    std::string query;
    friend bool operator==(const Lattice&, const Lattice&) = default;
};
// nlohmann finds this pair by argument-dependent lookup, so both functions must stay in the same
// namespace as Lattice.
void to_json(nlohmann::json& j, const Lattice& l) { j = nlohmann::json { { "count", l.count }, { "query", l.query } }; }
void from_json(const nlohmann::json& j, Lattice& l)
{
    // at() throws when the key is missing. decode has to turn that into a failed result, as the
    // state holding only count checks below.
    j.at("count").get_to(l.count);
    j.at("query").get_to(l.query);
}

} // namespace

TEST(PatchingTest, MergesDotPathsAsTheExamplesShow)
{
    struct Case {
        const char* patch;
        const char* into;
        const char* expected;
    };
    // A dotted key becomes nested objects, and a number or list in its way is replaced. Plain
    // objects merge key by key, but the value at the end of a dotted path replaces the old one
    // whole, so count is lost in the fifth case. Dots inside a nested object are split only if the
    // target already has an object there; otherwise the object is copied as it is. Null is stored
    // and does not delete. Empty path parts are skipped, and a key made only of them changes
    // nothing.
    const Case cases[] = {
        { R"({"latticeRender.shader": "glass"})", R"({})", R"({"latticeRender": {"shader": "glass"}})" },
        { R"({"latticeRender.shader": "glass"})", R"({"latticeRender": 5})", R"({"latticeRender": {"shader": "glass"}})" },
        { R"({"latticeRender.shader": "glass"})", R"({"latticeRender": {"count": 2}})", R"({"latticeRender": {"count": 2, "shader": "glass"}})" },
        { R"({"latticeRender": {"shader": "glass"}})", R"({"latticeRender": {"count": 2}})", R"({"latticeRender": {"count": 2, "shader": "glass"}})" },
        { R"({"latticeRender.shader": {"query": "glass"}})", R"({"latticeRender": {"shader": {"count": 2}}})", R"({"latticeRender": {"shader": {"query": "glass"}}})" },
        { R"({"latticeRender": {"shader.count": 2}})", R"({"latticeRender": {}})", R"({"latticeRender": {"shader": {"count": 2}}})" },
        { R"({"latticeRender": {"shader.count": 2}})", R"({})", R"({"latticeRender": {"shader.count": 2}})" },
        { R"({"visible": null})", R"({"visible": true})", R"({"visible": null})" },
        { R"({"": 1, "...": 2})", R"({"visible": true})", R"({"visible": true})" },
        { R"({"latticeRender..shader": "glass"})", R"({})", R"({"latticeRender": {"shader": "glass"}})" },
        { R"({"items.count": 2})", R"({"items": [1, 2]})", R"({"items": {"count": 2}})" },
    };
    for (const auto& c : cases) {
        auto original = state(c.into);
        auto merged = kivapppatching::merge(state(c.patch), original);
        EXPECT_EQ(merged, state(c.expected)) << c.patch << " into " << c.into;
        // merge returns a new state and must leave the one it was given untouched.
        EXPECT_EQ(original, state(c.into));
    }
}

TEST(PatchingTest, RecordsBecomeStateMapsAndComeBackEqual)
{
    Lattice lattice { 2, "glass" };
    auto dict = kivapppatching::stateDict(lattice);
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(*dict, (KivAppState { { "count", 2 }, { "query", "glass" } }));
    EXPECT_EQ(kivapppatching::decode<Lattice>(*dict).value(), lattice);

    auto bareList = kivapppatching::stateDict(std::vector<int> { 1, 2 });
    ASSERT_FALSE(bareList.has_value());
    // The reason ends in a full stop and the decode error adds its own, hence the two at the end.
    EXPECT_EQ(bareList.error().message, "Decode failed: Top-level encode is not an object..");

    EXPECT_FALSE(kivapppatching::decode<Lattice>(KivAppState { { "count", 2 } }).has_value());
    // JSON has no infinity and nlohmann would write it as null, so the conversion must fail
    // instead of losing the value.
    EXPECT_FALSE(kivapppatching::stateDict(std::map<std::string, double> { { "x", std::numeric_limits<double>::infinity() } }).has_value());
}
