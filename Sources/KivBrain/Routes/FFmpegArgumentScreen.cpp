/*
 * Decides whether a caller's ffmpeg arguments may run, and adds the input limits to arguments that
 * passed. Control goes from character rules on each raw argument, to the output extension, to a
 * split into options and files, then to the options' values and last to the files named; the first
 * refusal found ends the walk. The constant tables are the single source for these checks and for
 * the lists handed out at the end. A refusal travels as text inside a success, while a vocabulary
 * that cannot answer comes back as an error, so callers must tell the two apart. What is read from
 * the command line are views into the caller's strings, which have to outlive the whole check.
 */
#include "KivBrain/Routes/FFmpegArgumentScreen.h"

#include "KivBase/Ascii.h"
#include "KivBrain/Routes/FFmpegFilterGraph.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ranges>
#include <variant>

namespace kiv::brain {

namespace argumentscreen {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view inputPlaceholder = ffmpegInputPlaceholder;
constexpr std::string_view outputPlaceholder = ffmpegOutputPlaceholder;
// The closing reason of the refusal for an option that ffmpeg knows but the table below leaves
// out.
constexpr std::string_view notListed = "the route runs only the options, formats, codecs and filters it lists";

// What an option's value must be.
enum class Value {
    None,     // the option takes no value
    Input,    // exactly {INPUT}
    Format,   // a format on the list below
    Codec,    // a codec on the list below, or copy
    Graph,    // a filter graph of listed filters and their listed options
    Time,     // 90, 1.5, 00:01:30.5, 500ms
    Number,   // 25, 30000/1001, 16:9, 128k, -1
    Size,     // 640x480 or a size's name, hd720
    Name,     // a pixel or sample format, a preset, a profile
    Flags,    // +faststart, -2, experimental
    Map,      // 0, 0:v:0, -0:a, 1:a?, [label]
};

// One row of the option table. Options read from a command line keep a pointer to their row, which
// stays valid because the table is a constant.
struct OptionRule {
    // Written without the leading dash and without a stream specifier. It is compared whole and
    // with case, so an alias such as vcodec needs a row of its own.
    std::string_view name;
    // Also states the arity: anything but None means the option takes the next argument, and that
    // must agree with the installed ffmpeg.
    Value value;
    // Whether a stream specifier (-c:v, -b:a:0) may follow the name.
    bool perStream;
};

// Every option here acts on the one input's decoding or the one output's
// encoding and muxing; none names a file, a device, a protocol or code.
constexpr std::array optionRules = {
    // The one input and the formats of the input and the output.
    OptionRule { "i", Value::Input, false },
    OptionRule { "f", Value::Format, false },
    // Trimming: where to start and stop reading or writing, in time.
    OptionRule { "ss", Value::Time, false },
    OptionRule { "sseof", Value::Time, false },
    OptionRule { "t", Value::Time, false },
    OptionRule { "to", Value::Time, false },
    // Re-encoding: the codecs and their rate and quality controls.
    OptionRule { "c", Value::Codec, true },
    OptionRule { "codec", Value::Codec, true },
    OptionRule { "vcodec", Value::Codec, false },
    OptionRule { "acodec", Value::Codec, false },
    OptionRule { "b", Value::Number, true },
    OptionRule { "maxrate", Value::Number, true },
    OptionRule { "minrate", Value::Number, true },
    OptionRule { "bufsize", Value::Number, true },
    OptionRule { "crf", Value::Number, true },
    OptionRule { "q", Value::Number, true },
    OptionRule { "qscale", Value::Number, true },
    OptionRule { "g", Value::Number, true },
    OptionRule { "bf", Value::Number, true },
    OptionRule { "preset", Value::Name, true },
    OptionRule { "tune", Value::Name, true },
    OptionRule { "profile", Value::Name, true },
    OptionRule { "strict", Value::Flags, true },
    OptionRule { "threads", Value::Number, false },
    // Filtering: graphs checked filter by filter below.
    OptionRule { "vf", Value::Graph, false },
    OptionRule { "af", Value::Graph, false },
    OptionRule { "filter", Value::Graph, true },
    OptionRule { "filter_complex", Value::Graph, false },
    OptionRule { "lavfi", Value::Graph, false },
    // Picture and sound: size, rate, aspect, pixel and sample formats,
    // channels, frame counts, the scaler's method.
    OptionRule { "s", Value::Size, true },
    OptionRule { "r", Value::Number, true },
    OptionRule { "framerate", Value::Number, false },
    OptionRule { "aspect", Value::Number, true },
    OptionRule { "pix_fmt", Value::Name, true },
    OptionRule { "sample_fmt", Value::Name, true },
    OptionRule { "ar", Value::Number, true },
    OptionRule { "ac", Value::Number, true },
    OptionRule { "frames", Value::Number, true },
    OptionRule { "vframes", Value::Number, false },
    OptionRule { "aframes", Value::Number, false },
    OptionRule { "fps_mode", Value::Name, true },
    OptionRule { "sws_flags", Value::Flags, false },
    // Which streams go out, and which are dropped.
    OptionRule { "map", Value::Map, false },
    OptionRule { "map_metadata", Value::Number, false },
    OptionRule { "an", Value::None, false },
    OptionRule { "vn", Value::None, false },
    OptionRule { "sn", Value::None, false },
    OptionRule { "dn", Value::None, false },
    OptionRule { "shortest", Value::None, false },
    // Looping a picture or the input, and writing one picture again.
    OptionRule { "loop", Value::Number, false },
    OptionRule { "stream_loop", Value::Number, false },
    OptionRule { "update", Value::Number, false },
    // The MP4 muxer's flags, faststart among them, which rewrite only the
    // output itself.
    OptionRule { "movflags", Value::Flags, false },
    // How ffmpeg itself runs: what the route sets anyway, and quiet.
    OptionRule { "y", Value::None, false },
    OptionRule { "nostdin", Value::None, false },
    OptionRule { "hide_banner", Value::None, false },
    OptionRule { "nostats", Value::None, false },
};

// Formats that read or write the one file they are given and no other, and
// open no device or network session.
constexpr std::array formats = { "mp4"sv, "mov"sv, "ipod"sv, "matroska"sv, "webm"sv, "avi"sv, "flv"sv, "nut"sv,
    "mpegts"sv, "mp3"sv, "wav"sv, "flac"sv, "ogg"sv, "opus"sv, "adts"sv, "aac"sv, "gif"sv, "apng"sv, "webp"sv,
    "image2"sv, "mjpeg"sv, "rawvideo"sv, "yuv4mpegpipe"sv, "h264"sv, "hevc"sv, "ivf"sv, "s16le"sv, "s16be"sv,
    "f32le"sv, "u8"sv, "data"sv, "null"sv };

// The output extensions by which ffmpeg picks one of those formats when no
// -f names it.
constexpr std::array outputExtensions = { "mp4"sv, "m4v"sv, "m4a"sv, "mov"sv, "mkv"sv, "mka"sv, "webm"sv,
    "avi"sv, "flv"sv, "nut"sv, "ts"sv, "mp3"sv, "wav"sv, "flac"sv, "ogg"sv, "oga"sv, "ogv"sv, "opus"sv, "aac"sv,
    "gif"sv, "apng"sv, "webp"sv, "png"sv, "jpg"sv, "jpeg"sv, "bmp"sv, "tif"sv, "tiff"sv, "y4m"sv, "h264"sv,
    "264"sv, "hevc"sv, "ivf"sv };

// Output extensions for which ffmpeg picks a muxer that writes more files.
constexpr std::array refusedOutputExtensions = { "m3u8"sv, "m3u"sv, "mpd"sv };

// Encoders and decoders of pictures and sound, which read and write frames
// and nothing else; copy passes streams through as they are.
constexpr std::array codecs = { "copy"sv, "libx264"sv, "libx265"sv, "libvpx"sv, "libvpx-vp9"sv, "libaom-av1"sv,
    "libdav1d"sv, "mpeg4"sv, "mjpeg"sv, "png"sv, "apng"sv, "gif"sv, "libwebp"sv, "libwebp_anim"sv, "rawvideo"sv,
    "ffv1"sv, "prores"sv, "prores_ks"sv, "h264"sv, "hevc"sv, "vp8"sv, "vp9"sv, "av1"sv, "aac"sv, "libmp3lame"sv,
    "mp3"sv, "libopus"sv, "opus"sv, "libvorbis"sv, "vorbis"sv, "flac"sv, "alac"sv, "pcm_s16le"sv, "pcm_s16be"sv,
    "pcm_s24le"sv, "pcm_f32le"sv, "pcm_u8"sv };

// One filter the route runs. A filter option must be here and also known to the installed ffmpeg
// before it passes.
struct FilterRule {
    // Compared whole and with case, after any @instance suffix has been split off by the graph
    // parser.
    std::string_view name;
    // The options it may be given, aliases included; none of them names a
    // file. Written as ffmpeg names them.
    std::string_view options;
};

// Filters that work on the frames they are given alone: none opens media,
// files, devices or the network, loads code or takes commands.
constexpr std::array filterRules = {
    FilterRule { "scale", "w,width,h,height,flags,interl,force_original_aspect_ratio,force_divisible_by,eval" },
    FilterRule { "crop", "out_w,w,out_h,h,x,y,keep_aspect,exact" },
    FilterRule { "pad", "width,w,height,h,x,y,color,aspect,eval" },
    FilterRule { "fps", "fps,start_time,round,eof_action" },
    FilterRule { "format", "pix_fmts" },
    FilterRule { "setsar", "sar,ratio,r,max" },
    FilterRule { "setdar", "dar,ratio,r,max" },
    FilterRule { "trim", "start,starti,end,endi,start_pts,end_pts,duration,durationi,start_frame,end_frame" },
    FilterRule { "atrim", "start,starti,end,endi,start_pts,end_pts,duration,durationi,start_sample,end_sample" },
    FilterRule { "setpts", "expr" },
    FilterRule { "asetpts", "expr" },
    FilterRule { "transpose", "dir,passthrough" },
    FilterRule { "hflip", "" },
    FilterRule { "vflip", "" },
    FilterRule { "rotate", "angle,a,out_w,ow,out_h,oh,fillcolor,c,bilinear" },
    FilterRule { "null", "" },
    FilterRule { "anull", "" },
    FilterRule { "split", "outputs" },
    FilterRule { "asplit", "outputs" },
    FilterRule { "overlay", "x,y,eof_action,eval,shortest,format,repeatlast,alpha" },
    FilterRule { "hstack", "inputs,shortest" },
    FilterRule { "vstack", "inputs,shortest" },
    FilterRule { "concat", "n,v,a,unsafe" },
    FilterRule { "eq", "contrast,brightness,saturation,gamma,gamma_r,gamma_g,gamma_b,gamma_weight,eval" },
    FilterRule { "hue", "h,s,H,b" },
    FilterRule { "negate", "" },
    FilterRule { "gblur", "sigma,steps,planes,sigmaV" },
    FilterRule { "boxblur", "luma_radius,lr,luma_power,lp,chroma_radius,cr,chroma_power,cp" },
    FilterRule { "unsharp", "luma_msize_x,lx,luma_msize_y,ly,luma_amount,la,chroma_msize_x,cx,chroma_msize_y,cy,chroma_amount,ca" },
    FilterRule { "fade", "type,t,start_frame,s,nb_frames,n,alpha,start_time,st,duration,d,color,c" },
    FilterRule { "afade", "type,t,start_sample,ss,nb_samples,ns,start_time,st,duration,d,curve,c" },
    FilterRule { "reverse", "" },
    FilterRule { "areverse", "" },
    FilterRule { "palettegen", "max_colors,reserve_transparent,transparency_color,stats_mode" },
    FilterRule { "paletteuse", "dither,bayer_scale,diff_mode,new,alpha_threshold" },
    FilterRule { "drawbox", "x,y,width,w,height,h,color,c,thickness,t" },
    FilterRule { "yadif", "mode,parity,deint" },
    FilterRule { "thumbnail", "n" },
    FilterRule { "tpad", "start,stop,start_mode,stop_mode,start_duration,stop_duration,color" },
    FilterRule { "select", "expr,e,outputs,n" },
    FilterRule { "aselect", "expr,e,outputs,n" },
    FilterRule { "tile", "layout,nb_frames,margin,padding,color" },
    FilterRule { "volume", "volume,precision,eval" },
    FilterRule { "aresample", "sample_rate" },
    FilterRule { "aformat", "sample_fmts,f,sample_rates,r,channel_layouts,cl" },
    FilterRule { "atempo", "tempo" },
    FilterRule { "loudnorm", "I,i,LRA,lra,TP,tp,offset,linear,print_format" },
    FilterRule { "amix", "inputs,duration,dropout_transition,weights,normalize" },
    FilterRule { "amerge", "inputs" },
    FilterRule { "highpass", "frequency,f,poles,p,width_type,t,width,w" },
    FilterRule { "lowpass", "frequency,f,poles,p,width_type,t,width,w" },
    FilterRule { "apad", "packet_size,pad_len,whole_len,pad_dur,whole_dur" },
    FilterRule { "dynaudnorm", "framelen,f,gausssize,g,peak,p,maxgain,m" },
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

// Compares exactly, case included, so output extensions are lowercased before they are looked up
// here.
template <typename List>
bool listed(const List& list, std::string_view name)
{
    return std::ranges::find(list, name) != list.end();
}

// Matches a whole part between commas and not a substring: in "width,w,height,h", "w" and "width"
// are found but "wid" is not.
bool listedIn(std::string_view commaList, std::string_view name)
{
    return std::ranges::any_of(std::views::split(commaList, ','),
        [name](auto part) { return std::string_view(part.begin(), part.end()) == name; });
}

// Empty text fails. Callers rely on that to refuse a missing value and to read the first character
// after this has passed.
bool allOf(std::string_view text, std::string_view allowed)
{
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view digits = "0123456789";
constexpr std::string_view nameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
// The colon is here because stream choices such as 0:v:0 are checked with the same set as link
// labels.
constexpr std::string_view labelCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:";

// Takes off one occurrence at most, so "--5" becomes "-5" and then fails the digit checks that
// follow.
std::string_view withoutPrefix(std::string_view text, std::string_view prefix)
{
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// Looks at the characters only and not at how the digits, colons and dots are arranged. "-1.5" and
// "500ms" pass as "1.5" and "500"; a lone "-" or "ms" leaves nothing and fails.
bool isTime(std::string_view value)
{
    value = withoutPrefix(value, "-");
    // The order matters: "500ms" also ends with "s", and taking that off first would leave "500m",
    // which is refused.
    for (auto unit : { "ms"sv, "us"sv, "s"sv }) {
        if (value.ends_with(unit)) {
            value.remove_suffix(unit.size());
            break;
        }
    }
    return allOf(value, "0123456789:.");
}

// Accepts an optional minus, an optional size suffix and a body that starts with a digit. "128k"
// is checked as "128", "-1" as "1", and "16:9" and "30000/1001" as they stand; "k" alone leaves
// nothing and ".5" starts with a dot, so both fail.
bool isNumber(std::string_view value)
{
    value = withoutPrefix(value, "-");
    // At most one suffix goes, so "5kk" keeps a letter and fails.
    if (!value.empty() && std::string_view("kKMG").find(value.back()) != std::string_view::npos)
        value.remove_suffix(1);
    // The first test has to come first: it turns away an empty value, for which front() would be
    // undefined.
    return allOf(value, "0123456789.:/") && digits.find(value.front()) != std::string_view::npos;
}

// Takes either a bracketed link label or a stream choice that starts with an input's index. "-0:a"
// is checked as "0:a" and "1:a?" as "1:a".
bool isMap(std::string_view value)
{
    // Both brackets present means at least two characters, so the length below cannot wrap. "[]"
    // leaves an empty label and is refused.
    if (value.starts_with('[') && value.ends_with(']'))
        return allOf(value.substr(1, value.size() - 2), labelCharacters);
    value = withoutPrefix(value, "-");
    if (value.ends_with('?'))
        value.remove_suffix(1);
    return allOf(value, labelCharacters) && digits.find(value.front()) != std::string_view::npos;
}

// A stream specifier as the listed options take it: a type, an index, or
// both ("v", "0", "a:1").
bool isStreamSpecifier(std::string_view specifier)
{
    // Checks each piece between colons. A single character may be a type letter or a digit, a
    // longer piece must be all digits: "a:10" passes, "video" does not, and the empty piece in
    // "a::1" fails too.
    return std::ranges::all_of(std::views::split(specifier, ':'), [](auto part) {
        std::string_view piece(part.begin(), part.end());
        return piece.size() == 1 ? std::string_view("avsdtV0123456789").find(piece) != std::string_view::npos : allOf(piece, digits);
    });
}

// Gives the refusals about an option's value one wording: the option, the full value as it was
// sent, then the reason.
std::string valueRefusal(std::string_view option, std::string_view value, std::string_view why)
{
    return fmt::format("args must not give -{} the value {}: {}", option, value, why);
}

// Unknown would read as taking no value here, so readCommandLine turns it away before it asks for
// this text.
std::string_view arityText(OptionArity arity)
{
    return arity == OptionArity::Value ? "taking a value" : "taking no value";
}

// One option of the command line as ffmpeg reads it.
struct ReadOption {
    // The name without its dash and specifier: "c" for -c:v:0. It is a view into the caller's
    // argument.
    std::string_view name;
    // Never null, since an option without a row is refused before it is stored.
    const OptionRule* rule;
    // Empty exactly when the row's value is None.
    std::optional<std::string_view> value;
};

// The arguments sorted into options and files, each in the order given. It holds views, so the
// argument strings must stay alive and unchanged while it is used.
struct ReadCommandLine {
    std::vector<ReadOption> options;
    // Shares its index with formatNamed; an entry is added to both together.
    std::vector<std::string_view> files;
    // Whether -f came since the last file, for each file in turn.
    std::vector<bool> formatNamed;
};

// Splits the arguments as ffmpeg's command line does: an argument that
// begins with "-" (but is not "-" alone) is an option, taking the next
// argument when the installed ffmpeg reads it so; the rest name files.
Expected<std::variant<ReadCommandLine, std::string>> readCommandLine(const std::vector<std::string>& args, FFmpegVocabulary& vocabulary)
{
    ReadCommandLine read;
    // Whether an -f is waiting for the next file. ffmpeg applies an option to the file that
    // follows it, so the mark is used up by that file.
    bool formatSinceFile = false;
    // Counts by index because an option that takes a value also consumes the argument after it.
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view argument = args[at];
        // An empty argument counts as a file as well, and is refused later because it is not
        // {OUTPUT}.
        if (argument.size() < 2 || argument.front() != '-') {
            read.files.push_back(argument);
            read.formatNamed.push_back(formatSinceFile);
            formatSinceFile = false;
            continue;
        }
        auto full = argument.substr(1);
        // For "-c:v:0" this gives "c". Without a colon find returns npos, and substr then takes
        // the whole text.
        auto name = full.substr(0, full.find(':'));
        // The installed ffmpeg is asked before the table is consulted, so a misspelled option gets
        // a different message from one the route leaves out.
        auto arity = KIV_TRY(vocabulary.optionArity(name));
        if (arity == OptionArity::Unknown)
            return fmt::format("args must not use -{}: ffmpeg has no such option", name);
        auto rule = std::ranges::find(optionRules, name, &OptionRule::name);
        if (rule == optionRules.end())
            return fmt::format("args must not use -{}, which ffmpeg reads as {}: {}", name, arityText(arity), notListed);
        bool takesValue = rule->value != Value::None;
        // The table and the installed ffmpeg must agree on the arity. If they differed, one of
        // them would take the next argument as a value and the other as a file, and every later
        // check would rest on a different reading from ffmpeg's.
        if (takesValue != (arity == OptionArity::Value))
            return fmt::format("args must not use -{}, which ffmpeg reads as {}", name, arityText(arity));
        // Whatever follows the name starts with a colon, so the piece after it is what gets
        // checked. "-b:a:0" passes, while "-vf:v" is refused because vf takes no specifier.
        if (full.size() > name.size() && (!rule->perStream || !isStreamSpecifier(full.substr(name.size() + 1))))
            return fmt::format("args must not give -{} the stream specifier {}", name, full.substr(name.size()));
        ReadOption option { name, &*rule, std::nullopt };
        if (takesValue) {
            if (at + 1 == args.size())
                return fmt::format("args must give -{} a value", name);
            // Taken whatever it starts with, as ffmpeg does: in "-loop -1" the "-1" is the value
            // and not another option.
            option.value = args[++at];
        }
        // Together with the reset below, this ties -f to the right file. In "-f mp4 -i {INPUT}
        // {OUTPUT}" the format belongs to the input, so the output counts as unnamed; in "-i
        // {INPUT} -f mp4 {OUTPUT}" it counts as named.
        if (rule->value == Value::Format)
            formatSinceFile = true;
        if (rule->value == Value::Input)
            formatSinceFile = false;
        // Repeated options are all kept, so each occurrence has its own value checked and a second
        // -i is counted.
        read.options.push_back(option);
    }
    return read;
}

// Quotes the whole graph in the refusal and names the first label at fault. Empty labels do not
// get this far, since the parser fails on them.
std::optional<std::string> labelRefusal(std::string_view option, std::string_view graph, const std::vector<std::string>& labels)
{
    for (const auto& label : labels) {
        if (!allOf(label, labelCharacters))
            return valueRefusal(option, graph, fmt::format("its link label [{}] holds more than letters, digits, _ and :", label));
    }
    return std::nullopt;
}

// Each of the filter's arguments names one of its options, by key or, for
// a bare value, as the next of its options in ffmpeg's own order.
Expected<std::optional<std::string>> filterRefusal(std::string_view option, std::string_view graph, const FilterUse& filter, FFmpegVocabulary& vocabulary)
{
    // The route's own list comes first, so ffmpeg is asked only about filters the route would run.
    auto rule = std::ranges::find(filterRules, filter.name, &FilterRule::name);
    if (rule == filterRules.end())
        return valueRefusal(option, graph, fmt::format("the filter {} is not on the route's list", filter.name));
    // The instance is the part after "@", as in scale@small. It is optional, hence the test for
    // empty.
    if (!filter.instance.empty() && !allOf(filter.instance, nameCharacters))
        return valueRefusal(option, graph, fmt::format("the filter {}'s instance name {} holds more than letters, digits and _", filter.name, filter.instance));
    // Nothing here means that the installed ffmpeg lacks the filter. The order of the list matters
    // as well as its names, because bare values are matched to options by position.
    auto known = KIV_TRY(vocabulary.filterOptions(filter.name));
    if (!known)
        return valueRefusal(option, graph, fmt::format("ffmpeg has no filter {}", filter.name));
    // Aliases are second names for the same option and take no position of their own. If ffmpeg
    // lists w, then width as its alias, then h, then height as its alias, "scale=640:480" gives
    // 640 to w and 480 to h; counting aliases would give 480 to width.
    std::vector<std::string_view> inTurn;
    for (const auto& each : *known) {
        if (!each.alias)
            inTurn.push_back(each.name);
    }
    std::size_t next = 0;
    // Once a key has appeared, a later bare value is refused, so "scale=w=640:480" does not pass.
    bool named = false;
    for (const auto& argument : filter.arguments) {
        std::string_view key;
        if (argument.key) {
            key = *argument.key;
            named = true;
            // Searches the full list, aliases included, since a key may be either name.
            if (std::ranges::find(*known, key, &FilterOptionName::name) == known->end())
                return valueRefusal(option, graph, fmt::format("ffmpeg's {} has no option {}", filter.name, key));
        } else {
            // Also guards the index below: when the positions have run out, the value is refused
            // before inTurn is read.
            if (named || next == inTurn.size())
                return valueRefusal(option, graph, fmt::format("{} is given a value, {}, for no option of its own", filter.name, argument.value));
            // Moves on for bare values only; a keyed argument leaves the position alone.
            key = inTurn[next++];
        }
        // Applies to keyed and bare values alike, so a value cannot reach an unlisted option by
        // its position.
        if (!listedIn(rule->options, key))
            return valueRefusal(option, graph, fmt::format("the route does not set {}'s {}", filter.name, key));
    }
    // A success that holds nothing: no refusal, and no error either.
    return std::optional<std::string>();
}

// Checks every filter in the graph, whichever chain it stands in, and stops at the first refusal.
Expected<std::optional<std::string>> graphRefusal(std::string_view option, std::string_view graph, FFmpegVocabulary& vocabulary)
{
    auto filters = parseFilterGraph(graph);
    // A graph that cannot be parsed is the caller's mistake, so the parser's error becomes refusal
    // text and not an error of this function.
    if (!filters)
        return valueRefusal(option, graph, filters.error().message);
    for (const auto& filter : *filters) {
        if (auto refusal = labelRefusal(option, graph, filter.inputLabels))
            return refusal;
        if (auto refusal = labelRefusal(option, graph, filter.outputLabels))
            return refusal;
        if (auto refusal = KIV_TRY(filterRefusal(option, graph, filter, vocabulary)))
            return refusal;
    }
    return std::optional<std::string>();
}

// Needs an option that has a value, because the optional is read without a test. Both loops that
// call this keep to that: one picks graph options, whose row demands a value, the other tests for
// the value itself.
Expected<std::optional<std::string>> valueRefusalOf(const ReadOption& option, FFmpegVocabulary& vocabulary)
{
    auto value = *option.value;
    auto name = option.name;
    switch (option.rule->value) {
    // Not reached from those callers.
    case Value::None:
        break;
    case Value::Graph:
        return graphRefusal(name, value, vocabulary);
    case Value::Input:
        if (value != inputPlaceholder)
            return valueRefusal(name, value, "the one input is {INPUT}");
        break;
    case Value::Format:
        if (!listed(formats, value))
            return valueRefusal(name, value, fmt::format("the format {} is not on the route's list", value));
        break;
    case Value::Codec:
        if (!listed(codecs, value))
            return valueRefusal(name, value, fmt::format("the codec {} is not on the route's list", value));
        break;
    case Value::Time:
        if (!isTime(value))
            return valueRefusal(name, value, "it is not a time");
        break;
    case Value::Number:
        if (!isNumber(value))
            return valueRefusal(name, value, "it is not a number");
        break;
    // Digits, letters and "_" cover both forms, 640x480 and hd720, so the check for names serves
    // here too.
    case Value::Size:
        if (!allOf(value, nameCharacters))
            return valueRefusal(name, value, "it is not a size");
        break;
    case Value::Name:
        if (!allOf(value, nameCharacters))
            return valueRefusal(name, value, "it is not a name");
        break;
    case Value::Flags:
        // The set already holds "-"; dropping one in front means that a lone "-" leaves nothing
        // and is refused. "+faststart" and "-2" both pass.
        if (!allOf(withoutPrefix(value, "-"), "abcdefghijklmnopqrstuvwxyz0123456789_+-"))
            return valueRefusal(name, value, "it is not a list of flags");
        break;
    case Value::Map:
        if (!isMap(value))
            return valueRefusal(name, value, "it is not a stream or a link label");
        break;
    }
    return std::optional<std::string>();
}

// Looks at each file before it counts them, so a stray file is named in the refusal and not merely
// reported as a wrong number of outputs. The option values must have been checked already, since
// this only counts the inputs.
std::optional<std::string> fileRefusal(const ReadCommandLine& read, std::string_view outputExtension)
{
    for (std::size_t at = 0; at < read.files.size(); ++at) {
        auto file = read.files[at];
        // Outside -i, ffmpeg would take this argument as a file to write, which would be the input
        // itself.
        if (file == inputPlaceholder)
            return "args must give {INPUT} as the value of -i, alone";
        if (file != outputPlaceholder)
            return fmt::format("args must not name the file {}: ffmpeg writes one output, {{OUTPUT}}, alone", file);
        // The extension matters only when no -f names the output's format, because ffmpeg then
        // picks the muxer from it. Case is ignored: MP4 is looked up as mp4.
        if (!read.formatNamed[at] && !listed(outputExtensions, text::asciiLowercased(outputExtension)))
            return fmt::format("outputExtension must be one whose format the route lists, or -f must name the format: {} is not", outputExtension);
    }
    // Catches both no output and {OUTPUT} given twice, which passes the loop above each time.
    if (read.files.size() != 1)
        return "args must name one output, {OUTPUT}, alone";
    // Only the number is checked here; that each value is exactly {INPUT} was settled with the
    // other values.
    auto inputs = std::ranges::count(read.options, Value::Input, [](const ReadOption& option) { return option.rule->value; });
    if (inputs != 1)
        return "args must read one input, {INPUT}, with -i";
    return std::nullopt;
}

// Runs on the raw text of every argument, values and filter graphs included, before anything is
// split into options.
std::optional<std::string> characterRefusal(std::string_view argument)
{
    // Quotes and backslashes change where a filter graph's tokens end. Without them the graph's
    // separators mean what they show.
    if (argument.find_first_of("'\"\\") != std::string_view::npos)
        return "args must not contain quotes or backslashes";
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (argument[at] != '/')
            continue;
        // A "/" opens a path where a parser starts a token; after a name's
        // own characters it is a division or a folder inside the scratch
        // folder.
        char before = at == 0 ? ' ' : argument[at - 1];
        // "30000/1001" and "(iw-ih)/2" pass, since a digit and a ")" stand before the slash.
        // "/tmp/a" is refused at its first character, "file:/a" because of the colon, and "a//b"
        // at its second slash.
        if (!base::isAsciiLetterOrDigit(before) && before != '_' && before != '.' && before != ')')
            return "args must not contain absolute paths or file: URLs";
    }
    if (argument.starts_with("--"))
        return "args must not contain options that begin with '--'";
    // The later steps compare whole arguments with the placeholders, so one buried in a longer
    // argument would go unnoticed by them.
    bool holdsPlaceholder = argument.find(inputPlaceholder) != std::string_view::npos || argument.find(outputPlaceholder) != std::string_view::npos;
    if (holdsPlaceholder && argument != inputPlaceholder && argument != outputPlaceholder)
        return "args must give {INPUT} and {OUTPUT} alone, each as an argument of its own";
    return std::nullopt;
}

} // namespace
} // namespace argumentscreen

using namespace argumentscreen;

// The order carries meaning: the character rules must hold before arguments are parsed, and files
// are judged last because that check counts on values already passed. The returned text is the
// first refusal met, not a list of them all.
Expected<std::optional<std::string>> ffmpegArgumentRefusal(
    const std::vector<std::string>& args, std::string_view outputExtension, FFmpegVocabulary& vocabulary)
{
    for (const auto& argument : args) {
        if (auto refusal = characterRefusal(argument))
            return refusal;
    }
    // Holds even when -f names a listed format, because it looks at the extension alone.
    if (listed(refusedOutputExtensions, text::asciiLowercased(outputExtension)))
        return fmt::format("outputExtension must not be {}: its format writes files besides {{OUTPUT}}", outputExtension);
    // Three outcomes: an error leaves at once, a string is a refusal, and otherwise the split
    // command line is there to check.
    auto read = KIV_TRY(readCommandLine(args, vocabulary));
    if (auto* refusal = std::get_if<std::string>(&read))
        return *refusal;
    const auto& commandLine = std::get<ReadCommandLine>(read);
    // Graphs first, so a refusal names the filter or label at fault before
    // anything else about the same request.
    for (const auto& option : commandLine.options) {
        if (option.rule->value == Value::Graph) {
            if (auto refusal = KIV_TRY(valueRefusalOf(option, vocabulary)))
                return refusal;
        }
    }
    for (const auto& option : commandLine.options) {
        // Leaves out options without a value, which have nothing more to check, and graphs, which
        // were checked in the loop above.
        if (option.value && option.rule->value != Value::Graph) {
            if (auto refusal = KIV_TRY(valueRefusalOf(option, vocabulary)))
                return refusal;
        }
    }
    return fileRefusal(commandLine, outputExtension);
}

// Turns "-y -i {INPUT} {OUTPUT}" into "-y -protocol_whitelist file,pipe -format_whitelist <list>
// -i {INPUT} {OUTPUT}". Run it after the screen and not before: the two added options are not in
// the option table, so the screen would refuse them.
std::vector<std::string> withInputsLimited(const std::vector<std::string>& args)
{
    std::vector<std::string> limited;
    for (const auto& argument : args) {
        // The last argument copied is the one before this, so only a placeholder right after "-i"
        // is treated as an input.
        if (argument == inputPlaceholder && !limited.empty() && limited.back() == "-i") {
            // ffmpeg applies options to the next file named, so the limits must stand ahead of
            // "-i". It is taken off here and put back as the last of the inserted arguments.
            limited.pop_back();
            limited.insert(limited.end(), { "-protocol_whitelist", "file,pipe", "-format_whitelist", std::string(selfContainedDemuxers), "-i" });
        }
        limited.push_back(argument);
    }
    return limited;
}

// Builds new vectors on each call, but the names in them are views of the constant tables and stay
// valid for the whole run. The refused extensions and the demuxer list are not part of the result.
FFmpegScreenLists ffmpegScreenLists()
{
    FFmpegScreenLists lists;
    for (const auto& rule : optionRules)
        lists.options.push_back(rule.name);
    lists.formats.assign(formats.begin(), formats.end());
    lists.codecs.assign(codecs.begin(), codecs.end());
    for (const auto& rule : filterRules) {
        std::vector<std::string_view> options;
        for (auto part : std::views::split(rule.options, ','))
            options.emplace_back(part.begin(), part.end());
        // A filter with nothing to set, such as hflip, is reported with an empty list and not with
        // one empty name.
        if (rule.options.empty())
            options.clear();
        lists.filters.emplace_back(rule.name, std::move(options));
    }
    return lists;
}

} // namespace kiv::brain
