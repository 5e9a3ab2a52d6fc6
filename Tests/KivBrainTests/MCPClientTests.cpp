// The reference MCP client (the TypeScript SDK, run by node) against the
// running brain's kiv-forge endpoint, as an outside coding agent uses it.

#include "CoreToolsTestSupport.h"
#include "KivBrain/BrainConfig.h"
#include "KivProcess/ChildProcess.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

// A bound on a client that never answers; a healthy run takes about a second.
constexpr std::chrono::seconds clientLimit { 120 };

TEST(MCPClientTest, TheReferenceClientConnectsListsTheToolsAndCallsOne)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.toolFamilies = { { "canvas", familyOf({ "canvas_write", "canvas_read" },
                                                  [](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
                                                      return name + " wrote " + args.at("text").get<std::string>();
                                                  }) } };
    } });

    process::SpawnOptions spawn;
    spawn.program = KIV_NODE;
    spawn.arguments = { std::string(KIV_MCP_CLIENT_DIR) + "/mcp-client.mjs",
        "http://127.0.0.1:" + std::to_string(running.port) + "/v1/mcp/kiv-forge", BrainConfig::runtimeMCPToken(), "canvas_write" };
    spawn.workingDirectory = KIV_MCP_CLIENT_DIR;
    process::RunOptions run;
    run.timeout = clientLimit;
    auto result = process::run(spawn, run);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->status.success()) << result->standardError;

    auto report = nlohmann::json::parse(result->standardOutput, nullptr, false);
    ASSERT_TRUE(report.is_object()) << result->standardOutput;
    EXPECT_EQ(report["server"], nlohmann::json::parse(R"({"name":"kiv-forge","version":"0.2.0"})"));
    EXPECT_EQ(report["tools"],
        nlohmann::json::parse(R"(["zuz_recall","zuz_teach","zuz_forget","zuz_entities","zuz_timeline","web_search","web_fetch","github_release_stats","canvas_write","canvas_read","generate_image","generate_image_b64","generate_music","runway_generate_video","execute_shell","git_status","git_diff","git_log","git_branch","git_stage","git_commit","memory_eval_list","memory_eval_baseline","memory_eval_sandbox","memory_eval_seed_fixtures","memory_eval_seed_corpus","memory_research_start","memory_research_status","memory_research_stop","memory_retriever_get_config","memory_retriever_promote","memory_retriever_reset_config","code_index_refresh","code_index_tree","code_index_search","code_search","code_context","code_diff","code_analyze","harness_enqueue","harness_status","harness_run_and_wait","zuraziru_loop_create","zuraziru_loop_list","zuraziru_loop_delete","create_task","list_tasks","complete_task","mail_list_accounts","mail_list_mailboxes","mail_unread","mail_search","mail_read","mail_mark_read","mail_flag","mail_delete","mail_move","mail_draft","mail_send","mail_reply","mail_forward","messages_list_buddies","messages_send","calendar_list","calendar_events","calendar_today","calendar_create_event","calendar_delete_event","reminders_list_lists","reminders_list","reminders_create","reminders_complete","reminders_delete","contacts_list","contacts_search","contacts_read","contacts_create","contacts_delete","apple_notes_list_folders","apple_notes_create_folder","apple_notes_list","apple_notes_read","apple_notes_create","apple_notes_update","apple_notes_delete","screen_capture","desktop_status","mouse_move","mouse_click","mouse_drag","type_text","key_press","scroll","clipboard_read","clipboard_write","system_open","system_notify","art_render","art_iterate","art_gallery","art_export","video_extract_frames","video_apply_preset","video_reassemble","video_animate_preset","video_animate_ebsynth","video_animate_ebsynth_multi","video_stylize_frame","video_animate_generative","video_ebsynth_status","bloom_drawing","bloom_triptych","extract_figures","animate_drawing_pair","animate_image","zuraziru"])"))
        << "the catalogue's order";
    EXPECT_EQ(report["result"]["isError"], false);
    EXPECT_EQ(report["result"]["content"][0]["text"], "canvas_write wrote hello");
}

} // namespace
} // namespace kiv::brain::test
