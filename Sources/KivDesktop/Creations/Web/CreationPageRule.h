#pragma once

#include <QUrl>

#include <string>

namespace kiv::desktop {

// Whether a page shown from a creation's folder may load `url`: its own
// data, files beneath `folder` (links resolved), and the web, but never
// this machine or the local network: the gateway trusts loopback callers,
// and the pages come from folders that peers fill.
bool allowsCreationPageRequest(const QUrl& url, const std::string& folder);

} // namespace kiv::desktop
