#pragma once

#include <optional>
#include <string>

namespace kiv::http {

// libcurl is opened on the first call that needs it rather than linked, so a
// launch maps neither it nor the libraries it brings (TLS, Kerberos, LDAP,
// SSH, IDN), and binds every other library's symbols against a shorter list.
// The curl functions the program calls are defined in CurlLibrary.cpp and
// forward to the opened library; its headers are used as they are.
//
// Why libcurl cannot be used (it could not be opened or set up), or nullopt
// once it is open. The first call opens it.
std::optional<std::string> curlUnavailable();

} // namespace kiv::http
