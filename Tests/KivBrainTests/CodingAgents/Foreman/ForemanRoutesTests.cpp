#include "KivForeman/ForemanRoutes.h"
#include "KivImmune/ImmuneBus.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::foreman {
namespace {

class ForemanRoutesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    immune::ImmuneBus bus;
    std::shared_ptr<Foreman> foreman = Foreman::create(dir.file("foreman.db"), [](const Task&) -> Expected<std::optional<std::int32_t>> {
        // Stands in for the coding-agent launcher, which answers as soon as
        // the worker has started.
        return std::optional<std::int32_t>(31337);
    }).value();
    ForemanRouteServices services { sqlite::StoreSlot<Foreman>::holding(foreman), &bus, nullptr };

    Task stored(std::string id, TaskStatus status, double createdAt)
    {
        Task task { .id = std::move(id), .module = "m", .description = "d", .status = status, .createdAt = fromSecondsSince1970(createdAt) };
        EXPECT_TRUE(foreman->enqueue(task));
        return task;
    }
};

TEST_F(ForemanRoutesTest, CreateStoresDispatchesAndAnswersTheStartedTask)
{
    auto response = foremanCreateTaskResponse(R"({"module":"ui","description":"x"})", services);
    ASSERT_EQ(response.status, 200);
    const auto& body = *response.body;
    EXPECT_EQ(body["status"], "in_progress");
    EXPECT_EQ(body["ccPID"], 31337);
    EXPECT_TRUE(body.contains("startedAt"));
    EXPECT_EQ(body["priority"], 0);
    EXPECT_FALSE(body.contains("branch"));
    std::string id = body["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, Uuid::parse(id)->text()) << "upper-case UUID";
    EXPECT_EQ(foreman->task(id).value()->status, TaskStatus::inProgress);
}

TEST_F(ForemanRoutesTest, CreateValidatesTheBody)
{
    struct Case {
        std::string_view body;
        int status;
        std::string_view error;
    };
    const Case cases[] = {
        { R"({"module":"  ","description":"x"})", 400, "module and description must be non-empty" },
        { R"({"module":"ui","description":"\t"})", 400, "module and description must be non-empty" },
        { R"({"module":"ui","description":"x","priority":"high"})", 400, "expected JSON {module, description, priority?, branch?}" },
        { R"({"description":"x"})", 400, "expected JSON {module, description, priority?, branch?}" },
        { "not json", 400, "expected JSON {module, description, priority?, branch?}" },
        { R"({"module":"\n","description":"x"})", 200, "" },
    };
    for (const auto& c : cases) {
        auto response = foremanCreateTaskResponse(c.body, services);
        EXPECT_EQ(response.status, c.status) << c.body;
        if (c.status != 200) {
            EXPECT_EQ(response.body, (json::Value { { "error", c.error } })) << c.body;
        }
    }
    EXPECT_EQ(foreman->allTasks().value().size(), 1u) << "only the valid body stored a task";
}

TEST_F(ForemanRoutesTest, CreateKeepsModuleAndDescriptionAsReceived)
{
    auto response = foremanCreateTaskResponse(R"({"module":" ui ","description":"x\n","priority":7,"branch":"b"})", services);
    ASSERT_EQ(response.status, 200);
    auto task = foreman->task(std::string((*response.body)["id"])).value().value();
    EXPECT_EQ(task.module, " ui ");
    EXPECT_EQ(task.description, "x\n");
    EXPECT_EQ(task.priority, 7);
    EXPECT_EQ(task.branch, "b");
}

TEST_F(ForemanRoutesTest, AnUndecodableBodyRaisesAnImmuneEvent)
{
    auto watch = bus.events();
    foremanCreateTaskResponse(R"({"module":1})", services);
    auto event = watch.tryNext();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, "foreman_task_decode_failed");
    EXPECT_EQ(event->source, immune::ImmuneSource::runtime);
    EXPECT_EQ(event->severity, immune::ImmuneSeverity::error);
    EXPECT_TRUE(event->message.starts_with("CreateTaskRequest decode failed: ")) << event->message;
    EXPECT_EQ(event->context.at("body_bytes"), "12");
    EXPECT_TRUE(event->context.at("site").starts_with("ForemanRoutes:"));
}

TEST_F(ForemanRoutesTest, ReadListAndStats)
{
    stored("old", TaskStatus::queued, 1'000);
    stored("mid", TaskStatus::dispatched, 2'000);
    stored("new", TaskStatus::inProgress, 3'000);

    EXPECT_EQ(foremanGetTaskResponse("", services), RouteResponse::error(400, "missing task id"));
    EXPECT_EQ(foremanGetTaskResponse("nope", services), RouteResponse::notFound());
    EXPECT_EQ((*foremanGetTaskResponse("mid", services).body)["status"], "dispatched");

    auto listed = [&](std::optional<std::string_view> filter) {
        std::vector<std::string> ids;
        auto body = *foremanListTasksResponse(services, filter).body;
        EXPECT_EQ(body["count"], body["tasks"].size());
        for (const auto& task : body["tasks"])
            ids.push_back(task["id"]);
        return ids;
    };
    EXPECT_EQ(listed("queued"), (std::vector<std::string> { "old" }));
    EXPECT_EQ(listed("in_progress"), (std::vector<std::string> { "new" }));
    for (auto notAStatus : { "inProgress", "Queued", "" })
        EXPECT_EQ(listed(notAStatus), (std::vector<std::string> { "old", "mid", "new" })) << notAStatus;
    EXPECT_EQ(listed(std::nullopt), (std::vector<std::string> { "old", "mid", "new" }));

    auto stats = foremanStatsResponse(services);
    EXPECT_EQ(stats.status, 200);
    EXPECT_EQ(*stats.body, (json::Value { { "queued", 1 }, { "inProgress", 1 }, { "complete", 0 }, { "failed", 0 }, { "total", 3 } }));
}

TEST_F(ForemanRoutesTest, AnEmptyDatabaseAnswersEmptyRecords)
{
    EXPECT_EQ(*foremanListTasksResponse(services, std::nullopt).body, (json::Value { { "tasks", json::Value::array() }, { "count", 0 } }));
    EXPECT_EQ(*foremanStatsResponse(services).body, (json::Value { { "queued", 0 }, { "inProgress", 0 }, { "complete", 0 }, { "failed", 0 }, { "total", 0 } }));
}

TEST(ForemanRoutesWithoutForeman, AnswerServiceUnavailable)
{
    ForemanRouteServices none;
    EXPECT_EQ(foremanCreateTaskResponse(R"({"module":"ui","description":"x"})", none), RouteResponse::error(503, "local_backend_unreachable"));
    EXPECT_EQ(foremanGetTaskResponse("abc", none), RouteResponse::error(503, "local_backend_unreachable"));
    EXPECT_EQ(foremanListTasksResponse(none, std::nullopt), RouteResponse::error(503, "Foreman unavailable"));
    EXPECT_EQ(foremanStatsResponse(none), RouteResponse::error(503, "Foreman unavailable"));
}

TEST(TaskDTO, DatesCountFrom2001AndAbsentFieldsAreLeftOut)
{
    Task task { .id = "T", .module = "ui", .description = "d", .status = TaskStatus::queued, .createdAt = fromSecondsSince1970(978'307'200) };
    auto dto = taskDTO(task);
    EXPECT_EQ(dto, (json::Value { { "id", "T" }, { "module", "ui" }, { "description", "d" }, { "status", "queued" }, { "createdAt", 0.0 }, { "priority", 0 } }));
    EXPECT_EQ(taskFromDTO(dto).value(), task);

    task.createdAt = fromSecondsSince1970(0);
    task.startedAt = fromSecondsSince1970(978'307'260.5);
    task.ccPID = 77;
    task.exitCode = 0;
    task.stdoutTail = "ok";
    dto = taskDTO(task);
    EXPECT_EQ(dto["createdAt"], -978'307'200.0);
    EXPECT_EQ(dto["startedAt"], 60.5);
    EXPECT_EQ(dto["ccPID"], 77);
    EXPECT_FALSE(dto.contains("completedAt"));
    EXPECT_EQ(taskFromDTO(dto).value(), task);

    dto["error"] = nullptr;
    EXPECT_TRUE(taskFromDTO(dto));
    dto.erase("priority");
    EXPECT_FALSE(taskFromDTO(dto));
}

} // namespace
} // namespace kiv::foreman
