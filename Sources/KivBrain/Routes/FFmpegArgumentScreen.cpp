#include "KivBrain/Routes/FFmpegArgumentScreen.h"

#include "KivBase/Ascii.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ranges>

namespace kiv::brain {

namespace argumentscreen {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view inputPlaceholder = ffmpegInputPlaceholder;
constexpr std::string_view outputPlaceholder = ffmpegOutputPlaceholder;
constexpr std::string_view confinementReason = "ffmpeg may read only {INPUT} and write only {OUTPUT}";

// ffmpeg's own options that take no value; every other option, its codec,
// format and filter options included, takes the next argument.
constexpr std::array valuelessOptions = { "y"sv, "n"sv, "ignore_unknown"sv, "copy_unknown"sv, "recast_media"sv,
    "accurate_seek"sv, "benchmark"sv, "benchmark_all"sv, "stdin"sv, "dump"sv, "hex"sv, "re"sv, "copyts"sv,
    "start_at_zero"sv, "shortest"sv, "bitexact"sv, "xerror"sv, "copyinkf"sv, "auto_conversion_filters"sv, "stats"sv,
    "debug_ts"sv, "find_stream_info"sv, "vn"sv, "an"sv, "sn"sv, "dn"sv, "psnr"sv, "vstats"sv, "qphist"sv,
    "force_fps"sv, "autorotate"sv, "autoscale"sv, "fix_sub_duration"sv, "hide_banner"sv, "report"sv };

// Options that read or write files named in their value or in files they
// read, widen the protocols and formats an input may use, reach devices, or
// print help instead of running.
constexpr std::array refusedOptions = { "filter_script"sv, "filter_complex_script"sv, "graph_file"sv, "attach"sv,
    "dump_attachment"sv, "passlogfile"sv, "vstats"sv, "vstats_file"sv, "sdp_file"sv, "progress"sv, "report"sv,
    "pre"sv, "fpre"sv, "vpre"sv, "apre"sv, "spre"sv, "protocol_whitelist"sv, "protocol_blacklist"sv,
    "format_whitelist"sv, "safe"sv, "enable_drefs"sv, "use_absolute_path"sv, "init_hw_device"sv, "hwaccel_device"sv,
    "vaapi_device"sv, "qsv_device"sv, "filter_hw_device"sv, "L"sv, "h"sv, "?"sv, "help"sv, "version"sv,
    "buildconf"sv, "formats"sv, "muxers"sv, "demuxers"sv, "devices"sv, "codecs"sv, "decoders"sv, "encoders"sv,
    "bsfs"sv, "protocols"sv, "filters"sv, "pix_fmts"sv, "layouts"sv, "sample_fmts"sv, "dispositions"sv, "colors"sv,
    "sources"sv, "sinks"sv, "hwaccels"sv };

// Formats that write or read files besides the one named, play or capture
// on a device, or run scripts.
constexpr std::array refusedFormats = { "tee"sv, "segment"sv, "ssegment"sv, "stream_segment"sv, "hls"sv,
    "applehttp"sv, "dash"sv, "smoothstreaming"sv, "hds"sv, "webm_chunk"sv, "webm_dash_manifest"sv, "fifo"sv,
    "fifo_test"sv, "concat"sv, "imf"sv, "sdp"sv, "rtp"sv, "rtp_mpegts"sv, "rtsp"sv, "sap"sv, "avisynth"sv,
    "vapoursynth"sv, "alsa"sv, "caca"sv, "fbdev"sv, "iec61883"sv, "jack"sv, "kmsgrab"sv, "libcdio"sv, "libdc1394"sv,
    "openal"sv, "opengl"sv, "oss"sv, "pulse"sv, "sdl"sv, "sdl2"sv, "video4linux2"sv, "v4l2"sv, "x11grab"sv,
    "xcbgrab"sv, "xv"sv, "sndio"sv, "decklink"sv };

// Output extensions for which ffmpeg picks a muxer that writes more files.
constexpr std::array refusedOutputExtensions = { "m3u8"sv, "m3u"sv, "mpd"sv };

// Filters that load code, open other media, take commands that change other
// filters' options, or listen on the network.
constexpr std::array refusedFilters = { "movie"sv, "amovie"sv, "ladspa"sv, "lv2"sv, "frei0r"sv, "frei0r_src"sv,
    "sendcmd"sv, "asendcmd"sv, "zmq"sv, "azmq"sv, "program_opencl"sv, "openclsrc"sv, "xfade_opencl"sv,
    "libplacebo"sv, "dnn_processing"sv, "dnn_classify"sv, "dnn_detect"sv, "sr"sv, "derain"sv, "asr"sv };

struct FileOptions {
    std::string_view filter;
    std::array<std::string_view, 4> options;
};

// The options, aliases included, by which filters read or write files. A
// filter listed here must also name its options, since its unnamed ones are
// taken in order and may be one of these.
constexpr std::array filtersFileOptions = {
    FileOptions { "drawtext", { "fontfile", "textfile" } },
    FileOptions { "psnr", { "stats_file", "f" } },
    FileOptions { "ssim", { "stats_file", "f" } },
    FileOptions { "vmafmotion", { "stats_file" } },
    FileOptions { "subtitles", { "filename", "f", "fontsdir" } },
    FileOptions { "ass", { "filename", "f", "fontsdir" } },
    FileOptions { "lut1d", { "file" } },
    FileOptions { "lut3d", { "file" } },
    FileOptions { "metadata", { "file" } },
    FileOptions { "ametadata", { "file" } },
    FileOptions { "arnndn", { "model", "m" } },
    FileOptions { "firequalizer", { "dumpfile" } },
    FileOptions { "sofalizer", { "sofa" } },
    FileOptions { "flite", { "textfile" } },
    FileOptions { "cover_rect", { "cover" } },
    FileOptions { "find_rect", { "object" } },
    FileOptions { "curves", { "psfile", "plot" } },
    FileOptions { "selectivecolor", { "psfile" } },
    FileOptions { "deshake", { "filename" } },
    FileOptions { "fieldhint", { "hint" } },
    FileOptions { "nnedi", { "weights" } },
    FileOptions { "paletteuse", { "debug_kdtree" } },
    FileOptions { "removelogo", { "filename", "f" } },
    FileOptions { "signature", { "filename" } },
    FileOptions { "vidstabdetect", { "result" } },
    FileOptions { "vidstabtransform", { "input" } },
    FileOptions { "cellauto", { "filename", "f" } },
    FileOptions { "life", { "filename", "f" } },
    FileOptions { "showcqt", { "fontfile", "axisfile" } },
};

// The demuxers of a common ffmpeg build that read only the file they are
// given: no playlists, lists, references, devices or network sessions.
constexpr std::string_view selfContainedDemuxers
    = "3dostr,4xm,aa,aac,aax,ac3,ace,acm,act,adf,adp,ads,adx,aea,afc,aiff,aix,alaw,alias_pix,alp,amr,amrnb,"
      "amrwb,anm,apc,ape,apm,apng,aptx,aptx_hd,aqtitle,argo_asf,argo_brp,argo_cvg,asf,asf_o,ass,ast,au,av1,"
      "avi,avr,avs,avs2,avs3,bethsoftvid,bfi,bfstm,bin,bink,binka,bit,bitpacked,bmp_pipe,bmv,boa,brender_pix,"
      "brstm,c93,caf,cavsvideo,cdg,cdxl,cine,codec2,codec2raw,cri_pipe,data,daud,dcstr,dds_pipe,derf,dfa,"
      "dfpwm,dhav,dirac,dnxhd,dpx_pipe,dsf,dsicin,dss,dts,dtshd,dv,dvbsub,dvbtxt,dxa,ea,ea_cdata,eac3,epaf,"
      "exr_pipe,f32be,f32le,f64be,f64le,ffmetadata,film_cpk,filmstrip,fits,flac,flic,flv,frm,fsb,fwse,g722,"
      "g723_1,g726,g726le,g729,gdv,gem_pipe,genh,gif,gif_pipe,gsm,gxf,h261,h263,h264,hca,hcom,hevc,hnm,ico,"
      "idcin,idf,iff,ifv,ilbc,image2,image2pipe,ingenient,ipmovie,ipu,ircam,iss,iv8,ivf,ivr,j2k_pipe,jacosub,"
      "jpeg_pipe,jpegls_pipe,jpegxl_pipe,jv,kux,kvag,lavfi,libgme,libopenmpt,live_flv,lmlm4,loas,lrc,luodat,"
      "lvf,lxf,m4v,matroska,webm,mca,mcc,mgsts,microdvd,mjpeg,mjpeg_2000,mlp,mlv,mm,mmf,mods,moflex,mov,"
      "mp4,m4a,3gp,3g2,mj2,mp3,mpc,mpc8,mpeg,mpegts,mpegtsraw,mpegvideo,mpjpeg,mpl2,mpsub,msf,msp,mtaf,mtv,"
      "mulaw,musx,mv,mvi,mxf,mxg,nc,nistsphere,nsp,nsv,nut,nuv,obu,ogg,oma,paf,pam_pipe,pbm_pipe,pcx_pipe,"
      "pfm_pipe,pgm_pipe,pgmyuv_pipe,pgx_pipe,phm_pipe,photocd_pipe,pictor_pipe,pjs,pmp,png_pipe,pp_bnk,"
      "ppm_pipe,psd_pipe,psxstr,pva,pvf,qcp,qdraw_pipe,qoi_pipe,r3d,rawvideo,realtext,redspark,rl2,rm,roq,rpl,"
      "rsd,rso,s16be,s16le,s24be,s24le,s32be,s32le,s337m,s8,sami,sbc,sbg,scc,scd,sdr2,sds,sdx,ser,sga,"
      "sgi_pipe,shn,siff,simbiosis_imx,sln,smjpeg,smk,smush,sol,sox,spdif,srt,stl,subviewer,subviewer1,"
      "sunrast_pipe,sup,svag,svg_pipe,svs,swf,tak,tedcaptions,thp,tiertexseq,tiff_pipe,tmv,truehd,tta,tty,"
      "txd,ty,u16be,u16le,u24be,u24le,u32be,u32le,u8,v210,v210x,vag,vbn_pipe,vc1,vc1test,vidc,vividas,vivo,"
      "vmd,vobsub,voc,vpk,vplayer,vqf,w64,wav,wc3movie,webp_pipe,webvtt,wsaud,wsd,wsvqa,wtv,wv,wve,xa,xbin,"
      "xbm_pipe,xmv,xpm_pipe,xvag,xwd_pipe,xwma,yop,yuv4mpegpipe";

template <typename List>
bool listed(const List& list, std::string_view name)
{
    return std::ranges::find(list, name) != list.end();
}

enum class Role { Option, Value, File };

struct Argument {
    Role role;
    // For an option and its value, the option's name without its dash and
    // stream specifier.
    std::string_view option;
};

bool isValueless(std::string_view name)
{
    if (listed(valuelessOptions, name))
        return true;
    return name.starts_with("no") && listed(valuelessOptions, name.substr(2));
}

// How ffmpeg's command line splits the arguments: an argument that begins
// with "-" (but is not "-" alone) is an option, which takes the next
// argument unless it is one of the valueless ones; the rest name files.
std::vector<Argument> commandLineRoles(const std::vector<std::string>& args)
{
    std::vector<Argument> roles;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view argument = args[at];
        if (argument.size() < 2 || argument.front() != '-') {
            roles.push_back({ Role::File, {} });
            continue;
        }
        auto name = argument.substr(1);
        name = name.substr(0, name.find(':'));
        roles.push_back({ Role::Option, name });
        if (!isValueless(name) && at + 1 < args.size()) {
            roles.push_back({ Role::Value, name });
            ++at;
        }
    }
    return roles;
}

// A "/" opens a path only where a parser starts a token: at the start, after
// a separator or after white space. After a name's own characters it is a
// division or a folder inside the scratch folder.
bool slashCouldStartPath(std::string_view argument)
{
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (argument[at] != '/')
            continue;
        if (at == 0)
            return true;
        char before = argument[at - 1];
        if (!base::isAsciiLetterOrDigit(before) && before != '_' && before != '.' && before != ')')
            return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text)
{
    return text::trimmed(text, text::kBlanksAndLineEnds);
}

// A filter's description without its link labels: "[a][b]psnr=f=x[out]"
// gives "psnr=f=x".
std::string_view withoutLabels(std::string_view description)
{
    description = trimmed(description);
    while (description.starts_with('[')) {
        auto close = description.find(']');
        if (close == std::string_view::npos)
            return {};
        description = trimmed(description.substr(close + 1));
    }
    if (auto label = description.find('['); label != std::string_view::npos)
        description = description.substr(0, label);
    return trimmed(description);
}

std::optional<std::string> filterRefusal(std::string_view description)
{
    description = withoutLabels(description);
    auto equals = description.find('=');
    auto name = trimmed(description.substr(0, equals));
    name = name.substr(0, name.find('@'));
    if (listed(refusedFilters, name))
        return fmt::format("args must not use the filter {}: {}", name, confinementReason);
    auto fileOptions = std::ranges::find(filtersFileOptions, name, &FileOptions::filter);
    if (fileOptions == filtersFileOptions.end() || equals == std::string_view::npos)
        return std::nullopt;
    for (auto part : std::views::split(description.substr(equals + 1), ':')) {
        std::string_view option(part.begin(), part.end());
        auto keyEnd = option.find('=');
        if (keyEnd == std::string_view::npos)
            return fmt::format("args must give {}'s options by name (key=value), since some of them name files", name);
        auto key = trimmed(option.substr(0, keyEnd));
        if (listed(fileOptions->options, key))
            return fmt::format("args must not set {}'s {}: {}", name, key, confinementReason);
    }
    return std::nullopt;
}

// Every argument is read as a filter graph, whatever option it belongs to,
// so a graph reaching ffmpeg by any path is screened.
std::optional<std::string> graphRefusal(std::string_view argument)
{
    for (auto chain : std::views::split(argument, ';')) {
        for (auto filter : std::views::split(std::string_view(chain.begin(), chain.end()), ',')) {
            if (auto refusal = filterRefusal(std::string_view(filter.begin(), filter.end())))
                return refusal;
        }
    }
    return std::nullopt;
}

std::optional<std::string> characterRefusal(std::string_view argument)
{
    if (argument.find_first_of("'\"\\") != std::string_view::npos)
        return "args must not contain quotes or backslashes";
    if (slashCouldStartPath(argument))
        return "args must not contain absolute paths or file: URLs";
    if (argument.starts_with("--"))
        return "args must not contain options that begin with '--'";
    return std::nullopt;
}

std::optional<std::string> roleRefusal(const std::vector<std::string>& args)
{
    auto roles = commandLineRoles(args);
    std::size_t outputs = 0;
    for (std::size_t at = 0; at < roles.size(); ++at) {
        const auto& argument = args[at];
        const auto& role = roles[at];
        if (role.role == Role::Option && listed(refusedOptions, role.option))
            return fmt::format("args must not use -{}: {}", role.option, confinementReason);
        if (role.role == Role::Value && role.option == "f" && listed(refusedFormats, argument))
            return fmt::format("args must not use the format {}: {}", argument, confinementReason);
        bool isInput = role.role == Role::Value && role.option == "i";
        if (argument.find(inputPlaceholder) != std::string::npos && (!isInput || argument != inputPlaceholder))
            return "args must give {INPUT} as the value of -i, alone";
        if (role.role == Role::File) {
            ++outputs;
            if (argument != outputPlaceholder)
                return "args must name one output, {OUTPUT}, alone";
        } else if (argument.find(outputPlaceholder) != std::string::npos) {
            return "args must name one output, {OUTPUT}, alone";
        }
    }
    if (outputs != 1)
        return "args must name one output, {OUTPUT}, alone";
    return std::nullopt;
}

} // namespace
} // namespace argumentscreen

using namespace argumentscreen;

std::optional<std::string> ffmpegArgumentRefusal(const std::vector<std::string>& args, std::string_view outputExtension)
{
    for (const auto& argument : args) {
        if (auto refusal = characterRefusal(argument))
            return refusal;
    }
    if (auto refusal = roleRefusal(args))
        return refusal;
    for (const auto& argument : args) {
        if (auto refusal = graphRefusal(argument))
            return refusal;
    }
    if (listed(refusedOutputExtensions, text::asciiLowercased(outputExtension)))
        return fmt::format("outputExtension must not be {}: its format writes files besides {{OUTPUT}}", outputExtension);
    return std::nullopt;
}

std::vector<std::string> withInputsLimited(const std::vector<std::string>& args)
{
    auto roles = commandLineRoles(args);
    std::vector<std::string> limited;
    for (std::size_t at = 0; at < roles.size(); ++at) {
        if (roles[at].role == Role::Option && roles[at].option == "i")
            limited.insert(limited.end(), { "-protocol_whitelist", "file,pipe", "-format_whitelist", std::string(selfContainedDemuxers) });
        limited.push_back(args[at]);
    }
    return limited;
}

} // namespace kiv::brain
