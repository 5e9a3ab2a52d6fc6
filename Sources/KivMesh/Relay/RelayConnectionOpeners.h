/*
 * Declares one opener for each kind of stream, so that RelayConnection::open can choose without
 * including the connection template.
 */
#pragma once

#include "KivMesh/Relay/RelayConnection.h"

namespace kiv::mesh::beast_relay {

RelayExpected<std::unique_ptr<RelayConnection>> openPlain(std::shared_ptr<MeshIO> io, const RelayURL& url, const RelayConnection::Options& options);
RelayExpected<std::unique_ptr<RelayConnection>> openSecure(std::shared_ptr<MeshIO> io, const RelayURL& url, const RelayConnection::Options& options);

} // namespace kiv::mesh::beast_relay
