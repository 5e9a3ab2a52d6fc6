/*
 * Looks up one bundled image from four threads at once and again afterwards, then compares cache
 * keys to show that all of them share one copy.
 */
#include "KivAppKitQt/KivAppAssets.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kiv::appkit {
namespace {

TEST(KivAppAssetsTest, AnImageOfTheBundleIsFoundOnceAndSharedAndAMissingNameIsLookedUpAgain)
{
    std::vector<qint64> keys(4);
    {
        // Leaving the inner scope joins the threads, so the keys are complete before they are
        // compared below.
        std::vector<std::jthread> lookups;
        for (auto& key : keys)
            lookups.emplace_back([&key] { key = KivAppAssets::image(QStringLiteral("kiv-mark")).value_or(QImage()).cacheKey(); });
    }
    auto image = KivAppAssets::image(QStringLiteral("kiv-mark"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(64, 64));
    for (auto key : keys)
        EXPECT_EQ(key, image->cacheKey());
    EXPECT_FALSE(KivAppAssets::image(QStringLiteral("no-such-image")));
    EXPECT_FALSE(KivAppAssets::image(QStringLiteral("no-such-image")));
    EXPECT_EQ(KivAppAssets::bundle(), QStringLiteral(":/KivAppKit_KivAppKit.bundle"));
}

} // namespace
} // namespace kiv::appkit
