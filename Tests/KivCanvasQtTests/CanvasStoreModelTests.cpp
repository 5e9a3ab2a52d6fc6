// The canvas store as the views bind it, over a real store on a temporary
// folder: the primary surface's order, the coalesced change notice, the
// timeline's tap and the fireworks token rule.

#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/CanvasStoreModel.h"
#include "KivTestSupport/TempDir.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::canvas::views {
namespace {

// Drives a CanvasStore directly and reads the outcome back through the CanvasStoreModel bound to
// it, or calls the model and looks at what changed in the store. The model's getters answer from
// the store at once, while its change signals and timeline rows arrive only when the Qt event loop
// turns, so tests that depend on those have to wait. googletest builds a new fixture for each
// test, so no content, token or logged line carries over from one test to another.
class CanvasStoreModelTest : public ::testing::Test {
protected:
    // Order matters here: members are destroyed in reverse, so the model goes before the log its
    // callback writes to and the store it refers to, and the folder goes last.
    kiv::test::TempDir home;
    CanvasStore store { home.path() };
    std::vector<std::string> logged;
    CanvasStoreModel model { store, [this](std::string_view line) { logged.emplace_back(line); } };
};

TEST_F(CanvasStoreModelTest, ThePrimarySurfaceIsTheFirstRuleThatApplies)
{
    struct Case {
        const char* name;
        std::function<void(CanvasStore&)> act;
        const char* surface;
    };
    // The rows share one store and run in order, so each starts from what the row above left. In
    // the last row the page alone would give "web"; the 3D creation set after it is what turns the
    // answer to "clear".
    const Case cases[] = {
        { "blank", [](CanvasStore& s) { s.write("T", " \n\t\n"); }, "clear" },
        { "video alone", [](CanvasStore& s) { s.write("Clip", "\nfile:///tmp/a.mp4\n"); }, "video" },
        { "video and a word", [](CanvasStore& s) { s.write("Clip", "file:///tmp/a.mp4 now"); }, "preview" },
        { "doctype", [](CanvasStore& s) { s.write("Page", "<!DOCTYPE html><p>hi</p>"); }, "web" },
        { "prose", [](CanvasStore& s) { s.write("Note", "Just words."); }, "preview" },
        { "stream with empty content", [](CanvasStore& s) {
              // Empty content alone would give "clear", so "web" here can come only from the
              // running stream.
              s.write("T", "");
              s.streamInlineSVGStart("Drawing", "<svg></svg>");
          },
            "web" },
        { "3D creation", [](CanvasStore& s) {
              s.clearInlineSVGStream();
              s.write("Page", "<!DOCTYPE html><p>hi</p>");
              s.set3DCreation("c1", "model/gltf-binary", "Chair");
          },
            "clear" },
    };
    for (const auto& c : cases) {
        c.act(store);
        EXPECT_EQ(model.primarySurfaceName().toStdString(), c.surface) << c.name;
    }
    store.clearInlineSVGStream();
    store.write("Drawing", "");
    store.streamInlineSVGStart("Drawing", "<svg><circle/></svg>");
    // During a stream the page is a constant and the drawing travels apart from it as the
    // fragment.
    EXPECT_EQ(model.webPage().toStdString(), CanvasStore::streamPage);
    EXPECT_EQ(model.webFragment().toString().toStdString(), "<svg><circle/></svg>");
}

TEST_F(CanvasStoreModelTest, AWriteOfSeveralFieldsIsAnnouncedOnceOnTheNextTurn)
{
    QSignalSpy changed(&model, &CanvasStoreModel::titleChanged);
    QSignalSpy content(&model, &CanvasStoreModel::contentChanged);
    QSignalSpy surface(&model, &CanvasStoreModel::primarySurfaceChanged);
    QSignalSpy token(&model, &CanvasStoreModel::fireworksTokenChanged);
    store.write("Title", "<!DOCTYPE html><p>page</p>");
    // Still zero right after the write: the notice is queued, not sent from inside write().
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(changed.wait(5000));
    // wait() returns at the first signal, so one more turn is needed for a duplicate to show up in
    // the count.
    QTest::qWait(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.title(), "Title");
    EXPECT_EQ(content.count(), 1);
    EXPECT_EQ(surface.count(), 1);
    EXPECT_EQ(token.count(), 0) << "a property the write left alone stays quiet";

    store.title.set("Title");
    QTest::qWait(0);
    EXPECT_EQ(changed.count(), 1) << "the same title again is no change";
}

TEST_F(CanvasStoreModelTest, ATimelineFrameShowsItsPageUnderTheBaseTitle)
{
    store.writeStage("Logo", "<svg>1</svg>", 1);
    store.writeStage("Logo", "<svg>3</svg>", 3);
    // The title names another stage, so the tap has a suffix to replace.
    store.title.set("Logo \u2014 Structure");
    // Attached before the rows arrive, so the insertion itself is checked too; Fatal aborts at the
    // first broken model rule.
    QAbstractItemModelTester tester(model.timeline(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model.timeline(), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(inserted.wait(5000));
    const auto& frames = model.timeline()->rows();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].value("stageName").toString(), "Detail");
    EXPECT_EQ(frames[1].value("stage").toInt(), 3);
    auto detail = frames[1].value("id").toString();

    model.showTimelineFrame(detail);
    EXPECT_EQ(store.content.get(), "<svg>3</svg>");
    EXPECT_EQ(store.title.get(), "Logo \u2014 Detail");
    // Showing a frame writes its content, title and stage to the store but adds no frame of its
    // own.
    EXPECT_EQ(store.processTimeline->size(), 2u);
    EXPECT_EQ(store.currentStage.get(), 3);
    model.showTimelineFrame(detail);
    EXPECT_EQ(store.title.get(), "Logo \u2014 Detail");
    model.showTimelineFrame("no-such-frame");
    EXPECT_EQ(store.content.get(), "<svg>3</svg>");
}

TEST_F(CanvasStoreModelTest, AFinishedAnimationClearsOnlyItsOwnToken)
{
    auto first = Uuid::random();
    auto second = Uuid::random();
    store.fireworksToken.set(first);
    // Replaces the first token, as when a new show starts before the old one has finished.
    store.fireworksToken.set(second);
    model.finishFireworks(QString::fromStdString(first.text()));
    EXPECT_EQ(store.fireworksToken.get(), second);
    model.finishFireworks(QString::fromStdString(second.text()));
    EXPECT_FALSE(store.fireworksToken.get());
}

TEST_F(CanvasStoreModelTest, APageOverTheLimitLeavesTheCanvasClearAndIsLoggedOnce)
{
    // The doctype's 15 bytes put the page just past the limit, at 16777231 bytes.
    std::string page = "<!DOCTYPE html>" + std::string(CanvasStoreModel::kMaxPageBytes, 'x');
    store.content.set(page);
    EXPECT_EQ(model.primarySurfaceName(), "clear");
    EXPECT_EQ(model.primarySurfaceName(), "clear");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("over the 16777216 byte limit"), std::string::npos) << logged[0];
}

} // namespace
} // namespace kiv::canvas::views
