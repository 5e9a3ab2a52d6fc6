// The submit sheet's model over a real draft store, keychain and queue on a
// temporary folder, its scans on threads of their own: a scan that ends
// after a newer one started is dropped, so an old report never replaces the
// newer one.

#include "KivBase/MainQueue.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOduraWorkspace/Submit/SubmitSheetModel.h"
#include "KivKeychain/FileKeychain.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace kiv::didodura::workspace {
namespace {

TEST(SubmitSheetModelTest, AScanThatEndsAfterANewerOneStartedIsDropped)
{
    kiv::test::TempDir home;
    ManualMainQueue mainQueue;
    ModuleDraftStore store({ .root = home.path() + "/drafts", .publishedModulesDirectory = home.path() + "/published", .now = {}, .publish = {} });
    auto draft = store.create("Late Orb");
    ASSERT_TRUE(draft);
    keychain::FileKeychain keychain(home.path());
    HandleClaim handles(keychain);
    virurodo::ModuleSubmissionsStore queue(home.path() + "/submitted-modules.json", mainQueue);

    // The first scan reads the clean folder, then ends only when let go.
    std::atomic<int> scans { 0 };
    std::latch firstRead(1);
    std::latch firstMayEnd(1);
    auto scan = [&](const std::string& folder) {
        auto order = scans++;
        auto report = StaticAnalysisGate::scan(folder);
        if (order == 0) {
            firstRead.count_down();
            firstMayEnd.wait();
        }
        return report;
    };
    {
        SubmitSheetModel sheet({ .draft = *draft, .store = store, .handles = handles, .submissions = queue, .shortHandlesAllowed = {}, .copyText = {},
            .close = {}, .now = [] { return time::Clock::now(); }, .scan = scan, .mainQueue = mainQueue });
        sheet.runStaticAnalysis();
        firstRead.wait();
        ASSERT_TRUE(store.writeFile(draft->id, "Sources/Spawn.cpp", "int run() { return fork(); }\n"));
        sheet.runStaticAnalysis();
        while (sheet.scanning())
            mainQueue.runOne();
        EXPECT_EQ(sheet.summary(), "1 blocker, 0 warnings, 0 info");

        // Nothing else is queued now: the next task is the first scan's result.
        mainQueue.drain();
        firstMayEnd.count_down();
        mainQueue.runOne();
        EXPECT_EQ(sheet.summary(), "1 blocker, 0 warnings, 0 info") << "the older, clean report is dropped";
        EXPECT_EQ(sheet.summaryTone(), "block");

        // A scan still running when the sheet goes reports to nobody.
        sheet.runStaticAnalysis();
    }
    mainQueue.drain();
    EXPECT_EQ(scans.load(), 3);
}

} // namespace
} // namespace kiv::didodura::workspace
