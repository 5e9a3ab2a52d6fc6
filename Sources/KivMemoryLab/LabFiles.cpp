/*
 * Reads a JSON file from disk under limits on kind, size and nesting depth, and offers strict
 * readers for the integers and arrays inside it. readLabFile checks the path, loads the bytes,
 * then hands them to parsedUnlessStopped, which drives nlohmann's SAX parser through
 * StoppableTree. A stop request and malformed text both make the parser return false, so the tree
 * keeps a flag that tells them apart. The strict readers work on the parsed value afterwards and
 * report failures as errors, not exceptions.
 */
#include "KivMemoryLab/LabFiles.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <fmt/format.h>
#include <limits>

#include <sys/stat.h>

namespace kiv::memorylab {

namespace {

// Depth 64 is still accepted; 65 is refused.
constexpr std::size_t kMaxLabFileDepth = 64;

// The parser's own tree builder, with `stop` asked at every event: a false
// answer ends the parse at once.
class StoppableTree {
public:
    using Json = nlohmann::json;

    // The `false` turns off the tree builder's exceptions, so a syntax error comes back as a false
    // result from sax_parse.
    StoppableTree(Json& result, std::stop_token stop)
        : m_tree(result, false)
        , m_stop(std::move(stop))
    {
    }

    bool stopped() const { return m_stopped; }

    bool null() { return going() && m_tree.null(); }
    bool boolean(bool value) { return going() && m_tree.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return going() && m_tree.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return going() && m_tree.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return going() && m_tree.number_float(value, text); }
    bool string(Json::string_t& value) { return going() && m_tree.string(value); }
    bool binary(Json::binary_t& value) { return going() && m_tree.binary(value); }
    bool start_object(std::size_t size) { return going() && m_tree.start_object(size); }
    bool key(Json::string_t& value) { return going() && m_tree.key(value); }
    bool end_object() { return going() && m_tree.end_object(); }
    bool start_array(std::size_t size) { return going() && m_tree.start_array(size); }
    bool end_array() { return going() && m_tree.end_array(); }
    template<typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return m_tree.parse_error(position, token, error);
    }

private:
    // The answer latches: once a stop was seen, every later event is refused too, and stopped()
    // reports it after the parse. The `&&` in the handlers keeps a refused event from reaching
    // m_tree.
    bool going()
    {
        m_stopped = m_stopped || m_stop.stop_requested();
        return !m_stopped;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_tree;
    std::stop_token m_stop;
    bool m_stopped { false };
};

Expected<nlohmann::json> parsedUnlessStopped(const std::string& bytes, std::stop_token stop)
{
    // The depth is measured on the raw text, so a file nested too deeply is turned away before any
    // tree is built.
    if (auto depth = json::nestingDepth(bytes); depth > kMaxLabFileDepth)
        return fail(fmt::format("JSON nesting depth {} exceeds the limit of {}; flatten the value.", depth, kMaxLabFileDepth));
    nlohmann::json value;
    StoppableTree tree(value, std::move(stop));
    const bool parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &tree);
    // This test must come before the next one: a stopped parse also leaves `parsed` false and
    // would otherwise be reported as malformed JSON.
    if (tree.stopped())
        return fail(std::string(kLabReadStopped));
    if (!parsed || value.is_discarded())
        return fail("Malformed JSON: the text is not a valid JSON value.");
    return value;
}

} // namespace

Expected<nlohmann::json> readLabFile(const std::string& path, std::stop_token stop)
{
    struct stat info {};
    // lstat describes a link itself and not its target, so a link fails the S_ISREG test below.
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(systemError("lstat", path));
    if (!S_ISREG(info.st_mode))
        return fail(path + " is not a regular file; give the path of the file itself, not a link or a folder.");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxLabFileBytes)
        return fail(path + " is larger than the 64 MiB a lab file may hold.");
    // The file can change between lstat and this read, so the size limit is passed again and links
    // are refused again.
    auto bytes = base::readRegularFileNoFollow(path, kMaxLabFileBytes);
    if (!bytes)
        return fail(path + " could not be read as a regular file of at most 64 MiB.");
    // `stop` is copied, not moved, because the next test still asks it.
    auto parsed = parsedUnlessStopped(*bytes, stop);
    if (!parsed && stop.stop_requested())
        return fail(path + ": " + parsed.error().message);
    if (!parsed)
        return fail(path + " is not JSON: " + parsed.error().message);
    return std::move(*parsed);
}

Expected<std::int64_t> strictInteger(const nlohmann::json& value, std::string_view what)
{
    if (value.is_number_unsigned()) {
        // nlohmann parses a non-negative integer as unsigned, so a plain 5 takes this branch.
        // is_number_integer() is true for unsigned values as well, so this check has to come
        // first: 9223372036854775808 would otherwise turn negative in the conversion.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(std::string(what) + " is above the 64-bit signed range.");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A number such as 3.0 ends here too, since the parser stores it as floating point.
    return fail(std::string(what) + " must be a whole number written without a fraction, not " + json::dump(value) + ".");
}

Expected<std::vector<std::int64_t>> strictIntegers(const nlohmann::json& object, std::string_view key)
{
    const auto* list = KIV_TRY(json::array(object, key));
    std::vector<std::int64_t> values;
    values.reserve(list->size());
    // The first element that is not a strict integer ends the whole read; no shortened list is
    // returned.
    for (const auto& element : *list)
        values.push_back(KIV_TRY(strictInteger(element, fmt::format("each of '{}'", key))));
    return values;
}

Expected<const nlohmann::json*> boundedArray(const nlohmann::json& object, std::string_view key, std::size_t limit)
{
    const auto* list = KIV_TRY(json::array(object, key));
    // A list of exactly `limit` entries passes. Callers get a pointer and not a copy, so the check
    // costs nothing per element.
    if (list->size() > limit)
        return fail(fmt::format("'{}' holds {} entries; at most {} are read.", key, list->size(), limit));
    return list;
}

} // namespace kiv::memorylab
