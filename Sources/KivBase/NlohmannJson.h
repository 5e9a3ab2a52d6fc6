#pragma once

// The way every Kiv source reaches nlohmann::json. The library is header-only,
// so each source that touches a JSON value would otherwise compile its own
// copy of the value type, its iterators, parser and serialiser; that copy was
// most of the object code of a typical source. These declarations tell the
// compiler the copies exist already: KivBase compiles them once
// (NlohmannJson.cpp) and every other module links it. A header that only
// names the type includes <nlohmann/json_fwd.hpp> instead.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One list for both sides: `extern` here, the definitions in KivBase. Both
// kinds of value have their copies compiled there: nlohmann::json, and
// nlohmann::ordered_json for the wire formats that keep keys in the order
// they were written.
#define KIV_NLOHMANN_JSON_INSTANCES(KEYWORD)                                                          \
    KIV_NLOHMANN_JSON_TYPE_INSTANCES(KEYWORD, nlohmann::json, nlohmann::basic_json<>,                 \
        std::map<std::string, nlohmann::json, std::less<>>)                                           \
    KIV_NLOHMANN_JSON_TYPE_INSTANCES(KEYWORD, nlohmann::ordered_json,                                 \
        nlohmann::basic_json<nlohmann::ordered_map>,                                                  \
        nlohmann::ordered_map<std::string, nlohmann::ordered_json, std::less<>,                       \
            std::allocator<std::pair<const std::string, nlohmann::ordered_json>>>)

// The instances of one value type JSON, spelled BASIC as a basic_json, whose
// objects are the map type given last.
#define KIV_NLOHMANN_JSON_TYPE_INSTANCES(KEYWORD, JSON, BASIC, ...)                                   \
    KEYWORD template class BASIC;                                                                     \
    KEYWORD template class std::vector<JSON>;                                                         \
    KEYWORD template class __VA_ARGS__;                                                               \
    KEYWORD template class std::function<bool(int, nlohmann::detail::parse_event_t, JSON&)>;         \
    KEYWORD template class nlohmann::detail::iter_impl<const JSON>;                                   \
    KIV_NLOHMANN_JSON_ITERATOR(KEYWORD, JSON, nlohmann::detail::iter_impl<JSON>)                      \
    KEYWORD template class nlohmann::detail::iteration_proxy<nlohmann::detail::iter_impl<JSON>>;      \
    KEYWORD template class nlohmann::detail::iteration_proxy_value<nlohmann::detail::iter_impl<JSON>>; \
    KEYWORD template class nlohmann::detail::iteration_proxy<nlohmann::detail::iter_impl<const JSON>>; \
    KEYWORD template class nlohmann::detail::iteration_proxy_value<                                   \
        nlohmann::detail::iter_impl<const JSON>>;                                                     \
    KEYWORD template class nlohmann::detail::serializer<JSON>;                                        \
    KEYWORD template class nlohmann::detail::json_sax_dom_parser<JSON>;                               \
    KEYWORD template class nlohmann::detail::json_sax_dom_callback_parser<JSON>;                      \
    KIV_NLOHMANN_JSON_PARSER(KEYWORD, JSON, std::string::const_iterator)                              \
    KIV_NLOHMANN_JSON_PARSER(KEYWORD, JSON, const char*)

// The mutable iterator member by member: as a whole class it cannot be
// instantiated, since its members converting from the const iterator only
// compile for the const iterator itself.
#define KIV_NLOHMANN_JSON_ITERATOR(KEYWORD, JSON, IT)                                                  \
    KEYWORD template IT::iter_impl(JSON*) noexcept;                                                   \
    KEYWORD template void IT::set_begin() noexcept;                                                   \
    KEYWORD template void IT::set_end() noexcept;                                                     \
    KEYWORD template IT::reference IT::operator*() const;                                             \
    KEYWORD template IT::pointer IT::operator->() const;                                              \
    KEYWORD template IT IT::operator++(int)&;                                                         \
    KEYWORD template IT& IT::operator++();                                                            \
    KEYWORD template bool IT::operator== <IT, nullptr>(const IT&) const;                              \
    KEYWORD template bool IT::operator!= <IT, nullptr>(const IT&) const;                              \
    KEYWORD template const std::string& IT::key() const;                                              \
    KEYWORD template IT::reference IT::value() const;

// The parser for one kind of input: text in a std::string, or in a character
// range (std::string_view, C strings and the _json literal).
#define KIV_NLOHMANN_JSON_PARSER(KEYWORD, JSON, ITERATOR)                                              \
    KEYWORD template class nlohmann::detail::lexer<JSON, nlohmann::detail::iterator_input_adapter<ITERATOR>>; \
    KEYWORD template class nlohmann::detail::parser<JSON, nlohmann::detail::iterator_input_adapter<ITERATOR>>; \
    KEYWORD template bool nlohmann::detail::parser<JSON,                                              \
        nlohmann::detail::iterator_input_adapter<ITERATOR>>::sax_parse_internal(                      \
        nlohmann::detail::json_sax_dom_parser<JSON>*);                                                \
    KEYWORD template bool nlohmann::detail::parser<JSON,                                              \
        nlohmann::detail::iterator_input_adapter<ITERATOR>>::sax_parse_internal(                      \
        nlohmann::detail::json_sax_dom_callback_parser<JSON>*);

KIV_NLOHMANN_JSON_INSTANCES(extern)
