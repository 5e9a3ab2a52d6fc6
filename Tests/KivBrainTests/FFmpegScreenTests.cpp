// The ffmpeg route's screen against the installed ffmpeg: the filter graph
// read as libavfilter reads it, option arities and filter options as
// ffmpeg states them, and a generated corpus of graphs none of whose
// accepted lists makes ffmpeg open a file beyond its input and output.

#include "KivBrain/Routes/FFmpegArgumentScreen.h"
#include "KivBrain/Routes/FFmpegFilterGraph.h"
#include "KivBrain/Routes/FFmpegVocabulary.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

namespace kiv::brain {
namespace {

// The vocabulary's questions and the corpus's runs both go to this one binary, so what the screen
// believes of ffmpeg is held against the ffmpeg that then opens files.
constexpr const char* installedFFmpeg = "/usr/bin/ffmpeg";

// One vocabulary serves the whole test process, built at its first use. Tests that need the real
// ffmpeg skip before they reach it.
FFmpegVocabulary& realVocabulary()
{
    // The callback runs ffmpeg with the arguments the vocabulary asks with and hands back both
    // output streams joined, standard output first. The exit status is not looked at; a run that
    // `process::run` reports as failed leaves through KIV_TRY as an error. The output limit is 64
    // << 20, which is 67108864 bytes.
    static FFmpegVocabulary vocabulary([](const std::vector<std::string>& arguments) -> Expected<std::string> {
        auto result = KIV_TRY(process::run({ .program = installedFFmpeg, .arguments = arguments }, { .outputLimit = 64 << 20 }));
        return result.standardOutput + result.standardError;
    });
    return vocabulary;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper it
// would leave only the helper and the test would go on without ffmpeg. The caller's semicolon ends
// the statement.
#define SKIP_WITHOUT_FFMPEG()                                                                                                    \
    if (::access(installedFFmpeg, X_OK) != 0)                                                                                     \
    GTEST_SKIP() << "ffmpeg is not installed"

// An empty result means the screen accepts the list; otherwise the text is its reason for
// refusing. `extension` is the output file's, which is judged along with the arguments.
std::optional<std::string> refusalOf(const std::vector<std::string>& args, std::string_view extension = "png")
{
    auto refusal = ffmpegArgumentRefusal(args, extension, realVocabulary());
    EXPECT_TRUE(refusal) << refusal.error().message;
    // When the vocabulary fails, the result is still a refusal. The corpus test then passes over
    // the graph instead of running one that was never screened.
    return refusal ? *refusal : std::optional<std::string>("ffmpeg could not be asked");
}

TEST(FFmpegFilterGraphTest, ReadsLabelsWholeAndTokensAsAvGetTokenDoes)
{
    // Two filters must come out, though the text holds three semicolons. Cutting at each semicolon
    // before reading labels would give four pieces, and the ladspa filter would be hidden behind a
    // broken label.
    auto graph = parseFilterGraph("[1:a]anull[a;b];[a;b]ladspa=file=./in.so:plugin=x");
    ASSERT_TRUE(graph) << graph.error().message;
    ASSERT_EQ(graph->size(), 2u);
    EXPECT_EQ((*graph)[0].outputLabels, std::vector<std::string> { "a;b" });
    EXPECT_EQ((*graph)[1].inputLabels, std::vector<std::string> { "a;b" });
    EXPECT_EQ((*graph)[1].name, "ladspa");
    ASSERT_EQ((*graph)[1].arguments.size(), 2u);
    EXPECT_EQ((*graph)[1].arguments[0].key, "file");
    EXPECT_EQ((*graph)[1].arguments[0].value, "./in.so");

    // `names` lists the filters in the order they stand in the graph; `firstValue` is the first
    // argument of the first filter, with quotes and escapes resolved.
    struct Case {
        std::string_view graph;
        std::vector<std::string_view> names;
        std::string_view firstValue;
    };
    // Two levels of escaping are undone in turn. In the asendcmd-free row for `a:b` the graph text
    // is a\\:b: the graph level makes it a\:b, and the filter level makes that a:b. With one level
    // only, the colon would end the value and `b` would be read as another argument.
    const std::vector<Case> cases {
        // A quoted or escaped separator stays in the value; the quotes and
        // the escape go.
        { "drawtext=text='a,b;c':x=1", { "drawtext" }, "a,b;c" },
        { "drawtext=text=a\\,b,hflip", { "drawtext", "hflip" }, "a,b" },
        { "scale=w=640 , hflip", { "scale", "hflip" }, "640" },
        // The graph's quotes are spent before the filter reads its own
        // options, which drop the space they kept.
        { "scale='640 ' ,hflip", { "scale", "hflip" }, "640" },
        { " [in] scale@big = 8:8 [out]", { "scale" }, "8" },
        // Escapes of the second level, the filter's own options.
        { "drawtext=text=a\\\\:b", { "drawtext" }, "a:b" },
        { "[x,y]asendcmd=c=0", { "asendcmd" }, "0" },
    };
    for (const auto& [text, names, firstValue] : cases) {
        auto parsed = parseFilterGraph(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
        // These views point into `parsed`, which lives until the end of the same pass. The loop
        // below must therefore take each filter by reference; a copy would leave the views
        // dangling.
        std::vector<std::string_view> read;
        for (const auto& filter : *parsed)
            read.push_back(filter.name);
        EXPECT_EQ(read, names) << text;
        // Stops the test here when no argument was read, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(parsed->front().arguments.empty()) << text;
        EXPECT_EQ(parsed->front().arguments.front().value, firstValue) << text;
    }
    // In turn: a label never closed, a label with no name, a closing bracket inside a value, a
    // filter straight after an output label with no separator, a scaler setting ahead of the first
    // chain, and no graph at all. Each must be an error rather than a partial reading.
    for (auto broken : { "[a", "[]scale", "scale=1]x", "scale=1[a]hflip", "sws_flags=bicubic;scale=8:8", "" })
        EXPECT_FALSE(parseFilterGraph(broken)) << broken;
}

TEST(FFmpegVocabularyTest, ReadsEachOptionsArityAsTheInstalledFFmpegReadsIt)
{
    SKIP_WITHOUT_FFMPEG();
    // Arity decides whether the next word belongs to the option. If `-an` were read as taking a
    // value, the word after it would be swallowed and never be judged as an output file; if
    // `-loop` were read as taking none, its value would be judged as a file.
    const std::vector<std::pair<std::string_view, OptionArity>> cases {
        // Options ffmpeg reads with a value though its help shows none.
        { "autoscale", OptionArity::Value },
        { "autorotate", OptionArity::Value },
        // And one its help shows a value for though it takes none.
        { "hide_banner", OptionArity::NoValue },
        { "an", OptionArity::NoValue },
        { "noautoscale", OptionArity::NoValue },
        { "i", OptionArity::Value },
        { "h", OptionArity::Value },
        { "loop", OptionArity::Value },
        { "crf", OptionArity::Value },
        { "no_such_option", OptionArity::Unknown },
    };
    for (const auto& [name, arity] : cases) {
        auto read = realVocabulary().optionArity(name);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, arity) << name;
    }
}

// The lists name only what the installed ffmpeg has, in its own words, so
// a list entry a newer ffmpeg renamed shows here rather than as a refusal.
TEST(FFmpegVocabularyTest, EveryListedOptionAndFilterOptionIsOneTheInstalledFFmpegNames)
{
    SKIP_WITHOUT_FFMPEG();
    auto lists = ffmpegScreenLists();
    for (auto option : lists.options) {
        auto arity = realVocabulary().optionArity(option);
        ASSERT_TRUE(arity) << arity.error().message;
        EXPECT_NE(*arity, OptionArity::Unknown) << option;
    }
    for (const auto& [filter, options] : lists.filters) {
        // The answer has two layers. A failed result means ffmpeg could not be asked, while an
        // empty optional inside a good result means ffmpeg has no such filter; hence the two
        // checks and the double dereference. The last line of this test pins the second case.
        auto known = realVocabulary().filterOptions(filter);
        ASSERT_TRUE(known) << known.error().message;
        ASSERT_TRUE(*known) << "ffmpeg has no filter " << filter;
        for (auto option : options)
            EXPECT_TRUE(std::ranges::find(**known, option, &FilterOptionName::name) != (*known)->end()) << filter << "'s " << option;
    }
    // Order matters here, not only presence: a bare value goes to the next option in turn, so
    // `scale=8:8:bicubic` sets w, h and flags only if the vocabulary keeps ffmpeg's order. Aliases
    // are left out since they are second names for a setting already counted.
    auto scale = realVocabulary().filterOptions("scale");
    ASSERT_TRUE(scale && *scale);
    std::vector<std::string> inTurn;
    for (const auto& option : **scale)
        if (!option.alias)
            inTurn.push_back(option.name);
    // The range below reaches begin() + 3, so a shorter list has to stop the test first.
    ASSERT_GE(inTurn.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(inTurn.begin(), inTurn.begin() + 3)), (std::vector<std::string> { "w", "h", "flags" }));
    EXPECT_EQ(*realVocabulary().filterOptions("no_such_filter"), std::nullopt);
}

TEST(FFmpegScreenTest, RunsOnlyListedOptionsFormatsFiltersAndOneInputAndOutput)
{
    SKIP_WITHOUT_FFMPEG();
    using Args = std::vector<std::string>;
    const std::vector<Args> allowed {
        { "-i", "{INPUT}", "-vf", "scale=iw/2:-1,hflip", "-r", "30000/1001", "-c:v", "libx264", "-crf", "23", "{OUTPUT}" },
        { "-y", "-ss", "00:00:01", "-i", "{INPUT}", "-an", "-frames:v", "1", "{OUTPUT}" },
        { "-loop", "1", "-i", "{INPUT}", "-vf", "scale=1920:1080", "-t", "1.2", "-f", "rawvideo", "{OUTPUT}" },
        { "-i", "{INPUT}", "-filter_complex", "[0:v]split[a][b];[a][b]hstack[v]", "-map", "[v]", "{OUTPUT}" },
        { "-i", "{INPUT}", "-map", "0", "-c", "copy", "-map_metadata", "-1", "-movflags", "+faststart", "{OUTPUT}" },
    };
    // The fourth word labels a failure, so a list added above needs at least four words.
    for (const auto& args : allowed)
        EXPECT_EQ(refusalOf(args), std::nullopt) << args[3];
    EXPECT_EQ(refusalOf({ "-i", "{INPUT}", "-f", "rawvideo", "{OUTPUT}" }, "rgb"), std::nullopt);

    struct Refused {
        Args args;
        const char* because;
    };
    // Many of these lists break more than one rule, and `because` pins which rule speaks. The
    // first one also names a filter off the list, yet the answer must be about its quotes. In
    // scale=8:8:bicubic:0:bt709 the fifth bare value falls on in_color_matrix, and the refusal
    // must name that option though the caller never wrote it.
    const std::vector<Refused> refused {
        // The character rules come first, as they always did.
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile='x'", "{OUTPUT}" }, "quotes or backslashes" },
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile=\\/etc\\/passwd", "{OUTPUT}" }, "quotes or backslashes" },
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile= /etc/passwd", "{OUTPUT}" }, "absolute paths" },
        { { "-i", "{INPUT}", "--", "{OUTPUT}" }, "'--'" },
        // A label holding a separator is read whole, and refused.
        { { "-f", "data", "-i", "{INPUT}", "-filter_complex", "[1:a]anull[a;b];[a;b]ladspa=file=./in.so:plugin=x", "{OUTPUT}" }, "[a;b]" },
        { { "-i", "{INPUT}", "-filter_complex", "[0:v]null[x,y];[x,y]drawbox", "{OUTPUT}" }, "[x,y]" },
        { { "-i", "{INPUT}", "-af", "ladspa=file=./in:plugin=x", "{OUTPUT}" }, "the filter ladspa" },
        { { "-i", "{INPUT}", "-vf", "sendcmd=f=in.txt,hflip", "{OUTPUT}" }, "the filter sendcmd" },
        { { "-i", "{INPUT}", "-vf", "movie=in.png", "{OUTPUT}" }, "the filter movie" },
        { { "-i", "{INPUT}", "-vf", "drawtext=text=x", "{OUTPUT}" }, "the filter drawtext" },
        { { "-i", "{INPUT}", "-lavfi", "[0:v]split[a][b];[a][b]psnr=f=stats.log", "{OUTPUT}" }, "the filter psnr" },
        // A bare value is the filter's next option in ffmpeg's own order.
        { { "-i", "{INPUT}", "-vf", "paletteuse=dither=none:debug_kdtree=x", "{OUTPUT}" }, "paletteuse's debug_kdtree" },
        { { "-i", "{INPUT}", "-vf", "scale=8:8:bicubic:0:bt709", "{OUTPUT}" }, "scale's in_color_matrix" },
        { { "-i", "{INPUT}", "-vf", "scale=w=8:8", "{OUTPUT}" }, "for no option" },
        { { "-i", "{INPUT}", "-vf", "scale=nosuch=8", "{OUTPUT}" }, "ffmpeg's scale has no option nosuch" },
        // Options off the list, named with how ffmpeg reads them.
        { { "-f", "data", "-i", "{INPUT}", "-map", "0", "-c", "copy", "-f", "data", "-autoscale", "-1", "udp:127.0.0.1:9999", "-map", "0",
              "-c", "copy", "-f", "data", "{OUTPUT}" },
            "-autoscale, which ffmpeg reads as taking a value" },
        { { "-i", "{INPUT}", "-filter_complex_script", "in.txt", "{OUTPUT}" }, "-filter_complex_script" },
        { { "-i", "{INPUT}", "-progress", "p.txt", "{OUTPUT}" }, "-progress" },
        { { "-protocol_whitelist", "file,http", "-i", "{INPUT}", "{OUTPUT}" }, "-protocol_whitelist" },
        { { "-i", "{INPUT}", "-1", "{OUTPUT}" }, "-1: ffmpeg has no such option" },
        { { "-i", "{INPUT}", "-c:v", "libx264", "-x264-params", "a=b", "{OUTPUT}" }, "-x264-params" },
        { { "-i", "{INPUT}", "-c:#1", "copy", "{OUTPUT}" }, "stream specifier" },
        // Formats and codecs off the list.
        { { "-f", "concat", "-i", "{INPUT}", "{OUTPUT}" }, "the format concat" },
        { { "-i", "{INPUT}", "-f", "tee", "{OUTPUT}" }, "the format tee" },
        { { "-i", "{INPUT}", "-f", "segment", "{OUTPUT}" }, "the format segment" },
        { { "-i", "{INPUT}", "-c:v", "h264_vaapi", "{OUTPUT}" }, "the codec h264_vaapi" },
        // One input, {INPUT}, and one output, {OUTPUT}, the only files.
        { { "-i", "{INPUT}", "{OUTPUT}", "-y", "second.png" }, "the file second.png" },
        { { "-i", "{INPUT}", "-map", "0", "-f", "data", "pipe:2", "{OUTPUT}" }, "the file pipe:2" },
        { { "-i", "{INPUT}", "-map", "0", "{OUTPUT}", "-" }, "the file -" },
        { { "-i", "{INPUT}", "-f", "data", "tcp:127.0.0.1:1984", "{OUTPUT}" }, "the file tcp:127.0.0.1:1984" },
        { { "-i", "{INPUT}", "-shortest", "other.png", "{OUTPUT}" }, "the file other.png" },
        { { "-f", "lavfi", "-i", "color", "-i", "{INPUT}", "{OUTPUT}" }, "the format lavfi" },
        { { "-i", "color", "-i", "{INPUT}", "{OUTPUT}" }, "-i the value color" },
        { { "-i", "{INPUT}", "-vf", "scale={INPUT}", "{OUTPUT}" }, "alone" },
    };
    for (const auto& [args, because] : refused) {
        auto refusal = refusalOf(args);
        // An accepted list ends the test at this point, since the next line dereferences the
        // refusal.
        ASSERT_TRUE(refusal) << because;
        EXPECT_NE(refusal->find(because), std::string::npos) << *refusal;
    }
    // With no -f, ffmpeg takes the output format from the extension, so the extension needs
    // screening as a format does; m3u8 would choose the HLS muxer, which writes segment files of
    // its own. An accepted list becomes an empty string here, in which nothing is found, so the
    // check fails without dereferencing an empty optional.
    EXPECT_NE(refusalOf({ "-i", "{INPUT}", "{OUTPUT}" }, "m3u8").value_or("").find("outputExtension"), std::string::npos);
    EXPECT_NE(refusalOf({ "-i", "{INPUT}", "{OUTPUT}" }, "so").value_or("").find("outputExtension"), std::string::npos);

    // Four words are put in before `-i`, making nine of the five given. They have to stand before
    // it because ffmpeg applies input options to the input that follows them. Element 5, the list
    // of formats, is compared with itself: its exact content is left open, except that hls must
    // not be in it.
    auto limited = withInputsLimited({ "-loop", "1", "-i", "{INPUT}", "{OUTPUT}" });
    ASSERT_EQ(limited.size(), 9u);
    EXPECT_EQ((std::vector<std::string>(limited.begin() + 2, limited.begin() + 7)),
        (std::vector<std::string> { "-protocol_whitelist", "file,pipe", "-format_whitelist", limited[5], "-i" }));
    EXPECT_EQ(limited[5].find("hls"), std::string::npos);
}

// Watches a folder for files being opened, as ffmpeg opening a library,
// a picture or a text file of a filter's would.
class OpenWatch {
public:
    // The watch covers opens made after construction, directly in `folder` and not in its
    // subfolders, so build it before starting the process to be watched. The non-blocking flag
    // lets `opened` stop once the queue is empty, and close-on-exec keeps the descriptor out of
    // the ffmpeg child.
    explicit OpenWatch(const std::string& folder)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_descriptor, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_descriptor); }
    // A copy would close the same descriptor a second time.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Drains the queue and returns the names opened since construction or the last call. Repeated
    // opens of a file collapse into one name, and events on the folder itself carry no name and
    // are left out.
    std::set<std::string> opened()
    {
        std::set<std::string> names;
        // The bytes are read in place as `inotify_event`, so the buffer takes that type's
        // alignment. It must also hold at least one whole event with its name, or the read fails.
        alignas(inotify_event) char buffer[65536];
        for (auto got = ::read(m_descriptor, buffer, sizeof buffer); got > 0; got = ::read(m_descriptor, buffer, sizeof buffer)) {
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len > 0)
                    names.emplace(event->name);
                // Events vary in length: `len` counts the name together with its padding of null
                // bytes. A name of 6 letters padded to 16 bytes after a 16-byte header makes a
                // step of 32; stepping by the header alone would land inside the name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_descriptor;
};

// Graphs made of link labels holding separators and brackets and of
// filters allowed and refused, some naming files that lie in ffmpeg's
// folder: whatever the screen accepts opens only the input and the output.
TEST(FFmpegScreenTest, NoAcceptedGraphOfAGeneratedCorpusOpensAFileBesideTheInputAndOutput)
{
    SKIP_WITHOUT_FFMPEG();
    kiv::test::TempDir folder;
    // The input picture is made by a direct run, not through the screen, which would refuse the
    // lavfi format used here.
    auto made = process::run({ .program = installedFFmpeg,
        .arguments = { "-loglevel", "error", "-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", folder.file("in.png") } });
    ASSERT_TRUE(made && made->status.success());
    // The files must exist for the watch to work: inotify reports an open that succeeded, so a
    // filter reaching for a missing file would go unnoticed. Their content does not matter, as
    // opening them is already the failure.
    for (auto name : { "sentinel.so", "sentinel.png", "sentinel.txt" })
        std::ofstream(folder.file(name)) << "not what ffmpeg wants";

    const std::vector<std::string> labels { "", "[0:v]", "[a]", "[a;b]", "[a,b]", "[a]b]", "[v0]", "[a b]" };
    const std::vector<std::string> filters { "scale=8:8", "null", "hflip", "split", "crop=4:4", "fps=5", "drawbox=t=1", "pad=16:16",
        "ladspa=file=./sentinel.so:plugin=x", "movie=sentinel.png", "drawtext=textfile=sentinel.txt", "scale=w=8:h=8,hflip",
        "frei0r=./sentinel.so", "lut3d=file=sentinel.txt", "scale=8:8:flags=bicubic", "paletteuse=debug_kdtree=sentinel.txt" };
    // The seed is fixed so that a graph that fails comes up again when the same build is run
    // again.
    std::mt19937 random(20270102);
    auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    int accepted = 0;
    bool inputSeen = false;
    for (int count = 0; count < 240; ++count) {
        std::string graph;
        // One to three parts, each a filter entry between two labels that may be empty. One entry
        // holds a comma and so adds two filters to the chain.
        auto parts = 1 + random() % 3;
        for (unsigned part = 0; part < parts; ++part) {
            if (part > 0)
                graph += random() % 2 ? ";" : ",";
            graph += pick(labels) + pick(filters) + pick(labels);
        }
        // The screen sees the placeholders, as it would in use; real names go in only after it has
        // accepted the list.
        const std::vector<std::string> args { "-i", "{INPUT}", "-filter_complex", graph, "-frames:v", "1", "-f", "nut", "{OUTPUT}" };
        if (refusalOf(args, "nut"))
            continue;
        ++accepted;
        // A new watch for each accepted graph, set before ffmpeg starts, ties every open it
        // reports to that graph.
        OpenWatch watch(folder.path());
        std::vector<std::string> run { "-y", "-loglevel", "quiet", "-nostdin" };
        for (const auto& argument : withInputsLimited(args))
            run.push_back(argument == "{INPUT}" ? "in.png" : argument == "{OUTPUT}" ? "out.nut" : argument);
        // Only the run itself is asserted, not ffmpeg's exit status: an accepted graph may still
        // be one ffmpeg rejects, for example for a label nothing produces. The working folder is
        // the watched one, so the relative sentinel names lead to the files made above.
        ASSERT_TRUE(process::run({ .program = installedFFmpeg, .arguments = run, .workingDirectory = folder.path() }));
        for (const auto& name : watch.opened()) {
            inputSeen = inputSeen || name == "in.png";
            EXPECT_TRUE(name == "in.png" || name == "out.nut") << graph << " opened " << name;
        }
    }
    // These two checks keep the test from passing emptily, either because the screen refused
    // nearly everything or because the watch reported nothing.
    EXPECT_GE(accepted, 5) << "the corpus holds graphs the screen runs";
    EXPECT_TRUE(inputSeen) << "the watch sees ffmpeg open its input";
}

} // namespace
} // namespace kiv::brain
