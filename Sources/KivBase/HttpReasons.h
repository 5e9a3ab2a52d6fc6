#pragma once

#include <string>
#include <string_view>

namespace kiv::base {

// The reason phrase of every registered HTTP status, the one table that every
// status line the program writes takes its words from. A status without one
// gets an empty phrase, which the status line's grammar allows (RFC 9112
// §4); a borrowed "OK" would tell a client the opposite of a refusal.
constexpr std::string_view httpReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
    }
}

// "HTTP/1.1 <status> <reason>\r\n", the reason from httpReasonPhrase.
inline std::string httpStatusLine(int status)
{
    std::string line = "HTTP/1.1 " + std::to_string(status) + " ";
    line += httpReasonPhrase(status);
    line += "\r\n";
    return line;
}

// Whether `response` opens with the line httpStatusLine(status) writes; the
// answers the program keeps as constants are checked with it where they are
// defined, so none can drift from the table.
constexpr bool opensWithStatusLine(std::string_view response, int status)
{
    constexpr std::string_view version = "HTTP/1.1 ";
    if (status < 100 || status > 999 || !response.starts_with(version))
        return false;
    response.remove_prefix(version.size());
    const char digits[] = { static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
        static_cast<char>('0' + status % 10), ' ' };
    if (!response.starts_with(std::string_view(digits, sizeof digits)))
        return false;
    response.remove_prefix(sizeof digits);
    const auto reason = httpReasonPhrase(status);
    return response.starts_with(reason) && response.substr(reason.size()).starts_with("\r\n");
}

} // namespace kiv::base
