/*
 * Recognises speech with PocketSphinx, opened at run time rather than linked. A task resamples
 * incoming buffers on the caller's thread and passes them through a bounded queue to its own
 * worker, which feeds the decoder and reports each changed hypothesis. The tasks of one backend
 * share a single decoder, loaded by the first task that needs it and guarded by a mutex held for a
 * whole session, so they decode one at a time.
 */
#include "KivVoice/PocketSphinxBackend.h"

#include "KivBase/Channel.h"
#include "KivBase/SharedLibrary.h"
#include "KivVoice/VoiceLog.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

namespace kiv::voice {

namespace {

std::string acousticModel(const std::string& directory) { return directory + "/en-us"; }
std::string languageModel(const std::string& directory) { return directory + "/en-us.lm.bin"; }
std::string dictionary(const std::string& directory) { return directory + "/cmudict-en-us.dict"; }

// Clamping first keeps the product within 16 bits. The result is rounded, so 0.5 gives 16384.
std::int16_t toSample(float value)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// Debian's PocketSphinx 0.8; it brings sphinxbase, and with it LAPACK and
// BLAS, which a launch need not load before anyone listens.
constexpr const char* kPocketSphinxLibrary = "libpocketsphinx.so.3";

// The calls the recogniser makes, found in the library the first time a
// decoder loads and kept for the process.
struct Sphinx {
    base::SharedLibrary library;
    // `decltype` only takes the signature from the header, so a mismatched call fails to compile
    // while nothing has to be linked.
    decltype(cmd_ln_init)* cmdLnInit { nullptr };
    decltype(cmd_ln_free_r)* cmdLnFree { nullptr };
    decltype(ps_args)* args { nullptr };
    decltype(ps_init)* init { nullptr };
    decltype(ps_free)* free { nullptr };
    decltype(ps_start_utt)* startUtt { nullptr };
    decltype(ps_process_raw)* processRaw { nullptr };
    decltype(ps_end_utt)* endUtt { nullptr };
    decltype(ps_get_hyp)* hypothesis { nullptr };

    bool complete() const { return cmdLnInit && cmdLnFree && args && init && free && startUtt && processRaw && endUtt && hypothesis; }
};

std::optional<Sphinx> openSphinx()
{
    auto library = base::SharedLibrary::open(kPocketSphinxLibrary);
    if (!library) {
        speechLog.error(library.error().message);
        return std::nullopt;
    }
    Sphinx sphinx { std::move(*library) };
    sphinx.cmdLnInit = sphinx.library.function<decltype(cmd_ln_init)>("cmd_ln_init");
    sphinx.cmdLnFree = sphinx.library.function<decltype(cmd_ln_free_r)>("cmd_ln_free_r");
    sphinx.args = sphinx.library.function<decltype(ps_args)>("ps_args");
    sphinx.init = sphinx.library.function<decltype(ps_init)>("ps_init");
    sphinx.free = sphinx.library.function<decltype(ps_free)>("ps_free");
    sphinx.startUtt = sphinx.library.function<decltype(ps_start_utt)>("ps_start_utt");
    sphinx.processRaw = sphinx.library.function<decltype(ps_process_raw)>("ps_process_raw");
    sphinx.endUtt = sphinx.library.function<decltype(ps_end_utt)>("ps_end_utt");
    sphinx.hypothesis = sphinx.library.function<decltype(ps_get_hyp)>("ps_get_hyp");
    // One absent function rejects the whole library, which lets the callers use every pointer
    // without testing it.
    if (!sphinx.complete()) {
        speechLog.error(std::string(kPocketSphinxLibrary) + " lacks a function the recogniser calls; install Debian's pocketsphinx 0.8");
        return std::nullopt;
    }
    return sphinx;
}

// Null when the library cannot be used.
const Sphinx* sphinx()
{
    // Initialised once, even when several threads arrive together. A failure is kept as well: the
    // library is not tried again in this process.
    static const std::optional<Sphinx> opened = openSphinx();
    return opened ? &*opened : nullptr;
}

} // namespace

// The step is the number of input samples per output sample, 3 when going from 48000 to 16000.
LinearResampler::LinearResampler(double fromRate, double toRate)
    : m_step(fromRate / toRate)
{
}

// Interpolates between neighbouring samples and carries its position across blocks, so block
// borders leave no gap. With step 3, position 1 and a block of 4, it emits the samples at 1 and 4
// and stops at 7; less the block's 4, the next block starts at 3.
void LinearResampler::process(std::span<const float> samples, std::vector<std::int16_t>& out)
{
    // Position 0 is the previous block's last sample, 1 this block's first.
    auto count = static_cast<double>(samples.size());
    while (m_position <= count) {
        auto index = static_cast<std::size_t>(std::floor(m_position));
        double fraction = m_position - std::floor(m_position);
        float before = index == 0 ? m_previous : samples[index - 1];
        // A position equal to the block's length lies exactly on its last sample, so no following
        // sample is needed.
        float after = index < samples.size() ? samples[index] : before;
        out.push_back(toSample(static_cast<float>(before + (after - before) * fraction)));
        m_position += m_step;
    }
    if (!samples.empty()) {
        m_previous = samples.back();
        m_position -= count;
    }
}

struct PocketSphinxBackend::Decoder {
    struct Free {
        // A decoder exists only once the library opened.
        void operator()(ps_decoder_t* decoder) const { sphinx()->free(decoder); }
    };
    std::unique_ptr<ps_decoder_t, Free> handle;

    static std::unique_ptr<Decoder> load(const std::string& directory)
    {
        const Sphinx* library = sphinx();
        if (!library)
            return nullptr;
        auto hmm = acousticModel(directory);
        auto lm = languageModel(directory);
        auto dict = dictionary(directory);
        // The argument list must end with a null pointer. The library's own log is sent to
        // /dev/null.
        cmd_ln_t* config = library->cmdLnInit(nullptr, library->args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
            "-logfn", "/dev/null", nullptr);
        if (!config)
            return nullptr;
        ps_decoder_t* decoder = library->init(config);
        // Released before the decoder is checked, so the configuration is given back on both
        // outcomes.
        library->cmdLnFree(config);
        if (!decoder)
            return nullptr;
        auto loaded = std::make_unique<Decoder>();
        loaded->handle.reset(decoder);
        return loaded;
    }
};

namespace {

class PocketSphinxTask final : public SpeechRecognitionTask {
public:
    PocketSphinxTask(std::shared_ptr<std::mutex> mutex, std::shared_ptr<std::unique_ptr<PocketSphinxBackend::Decoder>> decoder,
        std::string modelDirectory, SpeechBackend::ResultHandler onResult)
    {
        // The worker holds its own shares of the mutex and the decoder slot, so a task may outlive
        // the backend that started it.
        m_worker = std::jthread([this, mutex = std::move(mutex), decoder = std::move(decoder), modelDirectory = std::move(modelDirectory),
                                    onResult = std::move(onResult)](std::stop_token stop) {
            // Held until decoding ends. A second task waits here while its audio gathers in its
            // queue, where the oldest blocks are dropped beyond the limit.
            std::lock_guard lock(*mutex);
            // Loading happens here, off the caller's thread. A failed load leaves the slot empty,
            // so the next task tries again.
            if (!*decoder)
                *decoder = PocketSphinxBackend::Decoder::load(modelDirectory);
            if (!*decoder) {
                speechLog.error("the PocketSphinx model in " + modelDirectory + " could not be loaded");
                return;
            }
            decode((*decoder)->handle.get(), stop, onResult);
        });
    }

    // The worker uses this object's members, so it has to be joined before they are destroyed.
    ~PocketSphinxTask() override { cancel(); }

    void append(const PCMBuffer& buffer) override
    {
        if (!buffer.hasFloatData() || buffer.format.sampleRate <= 0)
            return;
        std::vector<std::int16_t> block;
        {
            std::lock_guard lock(m_resamplerMutex);
            // A new sample rate needs a new step, so the resampler is replaced and starts afresh.
            if (!m_resampler || m_resamplerRate != buffer.format.sampleRate) {
                m_resamplerRate = buffer.format.sampleRate;
                m_resampler.emplace(m_resamplerRate, PocketSphinxBackend::kDecoderRate);
            }
            // Only the first channel is recognised; others are ignored.
            m_resampler->process(buffer.channels.front(), block);
        }
        if (!block.empty())
            m_blocks.pushDroppingOldest(std::move(block), PocketSphinxBackend::kMaxPendingBlocks);
    }

    // Returns without waiting: the worker finishes what is queued and then reports the final text.
    void endAudio() override { m_blocks.close(); }

    // Once this returns, no result handler is running or will run. It must not be called from the
    // handler itself, which runs on the worker being joined. A repeated call finds nothing left to
    // join.
    void cancel() override
    {
        m_cancelled.store(true);
        m_blocks.close();
        if (m_worker.joinable()) {
            m_worker.request_stop();
            m_worker.join();
        }
    }

private:
    void decode(ps_decoder_t* decoder, std::stop_token stop, const SpeechBackend::ResultHandler& onResult)
    {
        const Sphinx& library = *sphinx();
        library.startUtt(decoder);
        std::string last;
        while (auto block = m_blocks.pop(stop)) {
            // The two flags ask for the search to run at once and say that the block is only part
            // of the utterance.
            library.processRaw(decoder, block->data(), block->size(), FALSE, FALSE);
            const char* hypothesis = library.hypothesis(decoder, nullptr);
            // Silence gives no text, and the same guess often comes back block after block;
            // neither is reported.
            if (!hypothesis || !*hypothesis || last == hypothesis)
                continue;
            last = hypothesis;
            if (!m_cancelled.load())
                onResult(last);
        }
        // Also done after a cancel, because the next task starts its utterance on this same
        // decoder. Ending the utterance can change the text, so the hypothesis is read once more.
        library.endUtt(decoder);
        const char* final = library.hypothesis(decoder, nullptr);
        if (final && *final && last != final && !m_cancelled.load())
            onResult(final);
    }

    std::mutex m_resamplerMutex;
    std::optional<LinearResampler> m_resampler;
    double m_resamplerRate { 0 };
    Channel<std::vector<std::int16_t>> m_blocks;
    std::atomic<bool> m_cancelled { false };
    std::jthread m_worker;
};

} // namespace

PocketSphinxBackend::PocketSphinxBackend(std::string modelDirectory)
    : m_modelDirectory(std::move(modelDirectory))
    , m_decoder(std::make_shared<std::unique_ptr<Decoder>>())
{
}

PocketSphinxBackend::~PocketSphinxBackend() = default;

// Checks only that the model files exist, with a missing or unreadable path counting as absent. A
// task can therefore start and still report nothing, when the library or the model then fails to
// load.
bool PocketSphinxBackend::isAvailable() const
{
    std::error_code ignored;
    return std::filesystem::is_directory(acousticModel(m_modelDirectory), ignored)
        && std::filesystem::is_regular_file(languageModel(m_modelDirectory), ignored)
        && std::filesystem::is_regular_file(dictionary(m_modelDirectory), ignored);
}

std::shared_ptr<SpeechRecognitionTask> PocketSphinxBackend::startTask(ResultHandler onResult)
{
    if (!isAvailable())
        return nullptr;
    return std::make_shared<PocketSphinxTask>(m_decoderMutex, m_decoder, m_modelDirectory, std::move(onResult));
}

} // namespace kiv::voice
