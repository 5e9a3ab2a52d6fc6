/*
 * Generates a song by sending a ComfyUI server a node graph and fetching the audio it saves.
 * `generate` builds the graph, queues it and hands the prompt id to `pollForAudio`, which
 * downloads the first file found in the outputs. An empty result stands for failure at either
 * stage.
 */
#include "KivMusicGen/ACEStepBackend.h"

#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::musicgen {

namespace {

constexpr std::size_t kShownTagCharacters = 80;
constexpr double kLyricsStrength = 0.99;

// A whole number keeps one decimal place, as "30.0".
std::string decimalText(double value)
{
    auto text = fmt::format("{}", value);
    // The "n" catches both "nan" and "inf", and the "e" an exponent, so none of them gains a ".0".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

ACEStepBackend::ACEStepBackend(flux::ComfyConnection connection, std::string checkpointName, MusicGenLog log)
    : m_log(std::move(log))
    , m_checkpointName(std::move(checkpointName))
    , m_client(member(), [this, connection = std::move(connection)]() mutable {
        // The callback holds its own copy of the log rather than `this`. It is taken from `m_log`,
        // which must therefore be initialized before `m_client`.
        connection.logError = [log = m_log](const std::string& line) {
            if (log)
                log(MusicGenLogLevel::error, line);
        };
        // `connection` is a capture, not a local, so a plain return would copy it.
        return std::move(connection);
    }())
{
}

flux::ComfyMember ACEStepBackend::member()
{
    // Called from the constructor's initializer list, before `m_client` exists, so it must not
    // rely on the client.
    return flux::ComfyMember {
        .prefix = "ACE-Step",
        .probePath = "/system_stats",
        .probeMaxBytes = flux::kMebibyte,
        .probeTest = flux::answeredOK,
        .outputKeys = { "audio", "images" },
        .queue = { 5 * flux::kMebibyte, 30, 45 },
        .pollBound = 300,
        .output = { 100 * flux::kMebibyte, 30, 60 },
        .refusalBody = flux::RefusalBody::quotedOrEmpty,
    };
}

void ACEStepBackend::info(const std::string& line) const
{
    if (m_log)
        m_log(MusicGenLogLevel::info, line);
}

nlohmann::json ACEStepBackend::buildACEStepWorkflow(const std::string& tags, const std::string& lyrics, double seconds, std::int64_t steps,
    double cfg) const
{
    using flux::workflowNode;
    // Used twice below: node 18 carries the person's tags and lyrics as the positive conditioning,
    // node 44 empty strings as the negative.
    auto encoder = [](const std::string& nodeTags, const std::string& nodeLyrics) {
        return workflowNode("TextEncodeAceStepAudio", { { "clip", nlohmann::json::array({ "14", 1 }) }, { "tags", nodeTags },
                                                          { "lyrics", nodeLyrics }, { "lyrics_strength", kLyricsStrength } });
    };
    // Nodes refer to each other by these string keys, so renumbering one means changing every link
    // to it. In links written as arrays the second value picks the output: the checkpoint loader's
    // 1 is CLIP and 2 the VAE.
    return {
        { "14", workflowNode("CheckpointLoaderSimple", { { "ckpt_name", m_checkpointName } }) },
        { "17", workflowNode("EmptyAceStepLatentAudio", { { "seconds", seconds }, { "batch_size", 1.0 } }) },
        { "18", encoder(tags, lyrics) },
        { "44", encoder("", "") },
        { "52", workflowNode("KSampler", { { "seed", flux::randomSeed() }, { "steps", steps }, { "cfg", cfg }, { "sampler_name", "euler" },
                                             { "scheduler", "simple" }, { "denoise", 1.0 }, { "model", flux::link("14") },
                                             { "positive", flux::link("18") }, { "negative", flux::link("44") },
                                             { "latent_image", flux::link("17") } }) },
        { "49", workflowNode("VAEDecodeAudio", { { "samples", flux::link("52") }, { "vae", nlohmann::json::array({ "14", 2 }) } }) },
        { "59", workflowNode("SaveAudioMP3", { { "audio", flux::link("49") }, { "filename_prefix", "kiv_acestep" }, { "quality", "V0" } }) },
    };
}

std::optional<std::string> ACEStepBackend::generate(const std::string& tags, const std::string& lyrics, double seconds, std::int64_t steps,
    double cfg, std::stop_token stop)
{
    auto graph = buildACEStepWorkflow(tags, lyrics, seconds, steps, cfg);
    // The tags are the person's words for the song: only the debug line carries them.
    info(fmt::format("ACE-Step: submitting a song, seconds={}", decimalText(seconds)));
    // An empty `std::function` throws when called, hence the test. Only the first 80 characters of
    // the tags are logged.
    if (m_log)
        m_log(MusicGenLogLevel::debug, "ACE-Step: song tags=" + text::characterPrefix(tags, kShownTagCharacters));
    auto promptId = m_client.queue(graph);
    if (!promptId)
        return std::nullopt;
    return pollForAudio(*promptId, stop);
}

std::optional<std::string> ACEStepBackend::pollForAudio(const std::string& promptId, std::stop_token stop)
{
    std::optional<std::string> file;
    m_client.poll(promptId, stop, [&](const nlohmann::json& outputs, int lookup) {
        for (const auto& [nodeId, node] : outputs.items()) {
            // The assignment is intended: a node without a file leaves `file` empty and the loop
            // moves on. The first download ends the polling, and with none the answer is pending,
            // so the client may look again.
            if ((file = m_client.downloadFirstFile(node))) {
                info(fmt::format("ACE-Step: downloaded {} bytes after {}s", file->size(), lookup));
                return flux::PollCycle::finished;
            }
        }
        return flux::PollCycle::pending;
    });
    // Still empty if the polling ended without a download, which the caller sees as no song.
    return file;
}

} // namespace kiv::musicgen
