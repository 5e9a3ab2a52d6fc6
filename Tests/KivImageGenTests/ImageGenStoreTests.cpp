#include "KivImageGen/ImageGenStore.h"

#include "KivBase/Files.h"
#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivImageGen/Thumbnailer.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace kiv::imagegen::test {

TEST(ImageGenStore, TwoFirstCallersShareOneEngineAndOneLibrary)
{
    kiv::test::TempDir folder;
    flux::ComfyConnection nowhere { .baseURL = "http://127.0.0.1:1" };
    ImageGenStore store({ .baseDirectory = folder.file("Kiv/ImageLibrary"),
        .flux = std::make_shared<flux::FluxGenerator>(nowhere),
        .kontext = std::make_shared<flux::KontextGenerator>(nowhere),
        .pollinationsOrigin = "http://127.0.0.1:1" });

    std::shared_ptr<ImageGenEngine> first, second;
    std::shared_ptr<imagelibrary::ImageLibrary> library;
    {
        std::jthread a([&] { first = store.engine(); });
        std::jthread b([&] { library = store.currentLibrary(); });
        std::jthread c([&] { second = store.engine(); });
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(library, store.currentLibrary());
    EXPECT_TRUE(library->isReady());
    EXPECT_TRUE(std::filesystem::exists(folder.file("Kiv/ImageLibrary/library.db")));
}

TEST(ImageGenStore, ThumbnailsAreTwoHundredFiftySixPixelsHighWithTheAspectKept)
{
    kiv::test::TempDir folder;
    ASSERT_TRUE(base::writeFileAtomically(folder.file("wide.png"), kiv::test::testPNG(1024, 512)));
    writeThumbnail(folder.file("wide.png"), folder.file("wide_thumb.png"));
    auto thumbnail = base::readFile(folder.file("wide_thumb.png"));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(flux::KontextGenerator::parsePNGDimensions(*thumbnail), (std::pair<std::int64_t, std::int64_t> { 512, 256 }));

    ASSERT_TRUE(base::writeFileAtomically(folder.file("broken.png"), "not a picture"));
    writeThumbnail(folder.file("broken.png"), folder.file("broken_thumb.png"));
    writeThumbnail(folder.file("missing.png"), folder.file("missing_thumb.png"));
    EXPECT_EQ(kiv::test::folderEntries(folder.path()), (std::vector<std::string> { "broken.png", "wide.png", "wide_thumb.png" }));
}

} // namespace kiv::imagegen::test
