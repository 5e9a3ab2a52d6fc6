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

// One list for both sides: `extern` here, the definitions in KivBase.
#define KIV_NLOHMANN_JSON_INSTANCES(KEYWORD)                                                          \
    KEYWORD template class nlohmann::basic_json<>;                                                    \
    KEYWORD template class std::vector<nlohmann::json>;                                               \
    KEYWORD template class std::map<std::string, nlohmann::json, std::less<>>;                        \
    KEYWORD template class std::function<bool(int, nlohmann::detail::parse_event_t, nlohmann::json&)>; \
    KEYWORD template class nlohmann::detail::iter_impl<const nlohmann::json>;                         \
    KIV_NLOHMANN_JSON_ITERATOR(KEYWORD, nlohmann::detail::iter_impl<nlohmann::json>)                  \
    KEYWORD template class nlohmann::detail::iteration_proxy<                                         \
        nlohmann::detail::iter_impl<nlohmann::json>>;                                                 \
    KEYWORD template class nlohmann::detail::iteration_proxy_value<                                   \
        nlohmann::detail::iter_impl<nlohmann::json>>;                                                 \
    KEYWORD template class nlohmann::detail::iteration_proxy<                                         \
        nlohmann::detail::iter_impl<const nlohmann::json>>;                                           \
    KEYWORD template class nlohmann::detail::iteration_proxy_value<                                   \
        nlohmann::detail::iter_impl<const nlohmann::json>>;                                           \
    KEYWORD template class nlohmann::detail::serializer<nlohmann::json>;                              \
    KEYWORD template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;                     \
    KEYWORD template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;            \
    KIV_NLOHMANN_JSON_PARSER(KEYWORD, std::string::const_iterator)                                    \
    KIV_NLOHMANN_JSON_PARSER(KEYWORD, const char*)

// The mutable iterator member by member: as a whole class it cannot be
// instantiated, since its members converting from the const iterator only
// compile for the const iterator itself.
#define KIV_NLOHMANN_JSON_ITERATOR(KEYWORD, IT)                                                        \
    KEYWORD template IT::iter_impl(nlohmann::json*) noexcept;                                         \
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
#define KIV_NLOHMANN_JSON_PARSER(KEYWORD, ITERATOR)                                                    \
    KEYWORD template class nlohmann::detail::lexer<nlohmann::json,                                    \
        nlohmann::detail::iterator_input_adapter<ITERATOR>>;                                          \
    KEYWORD template class nlohmann::detail::parser<nlohmann::json,                                   \
        nlohmann::detail::iterator_input_adapter<ITERATOR>>;                                          \
    KEYWORD template bool nlohmann::detail::parser<nlohmann::json,                                    \
        nlohmann::detail::iterator_input_adapter<ITERATOR>>::sax_parse_internal(                      \
        nlohmann::detail::json_sax_dom_parser<nlohmann::json>*);                                      \
    KEYWORD template bool nlohmann::detail::parser<nlohmann::json,                                    \
        nlohmann::detail::iterator_input_adapter<ITERATOR>>::sax_parse_internal(                      \
        nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>*);

KIV_NLOHMANN_JSON_INSTANCES(extern)
