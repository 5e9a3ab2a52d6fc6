// The record of how to reach a peer and the error of connecting as a whole.

#include "KivMesh/Transport/MeshTransport.h"

#include <gtest/gtest.h>

namespace kiv::mesh {
namespace {

TEST(MeshTransportContract, EndpointsLowerCaseTheirIdAndKeyAndConnectErrorsSayWhatFailed)
{
    auto endpoint = PeerEndpoint::make("ABC", "Desk", "10.0.0.2:7000", std::nullopt, { "wss://a", "wss://b" }, "0A1B");
    EXPECT_EQ(endpoint.nodeID, "abc");
    EXPECT_EQ(endpoint.keyAgreementPublicKeyHex, "0a1b");
    // Equality compares the stored fields, so these match only because both the id and the key
    // were lower-cased by `make`.
    EXPECT_EQ(endpoint, PeerEndpoint::make("abc", "Desk", "10.0.0.2:7000", std::nullopt, { "wss://a", "wss://b" }, "0a1b"));
    // The relay list is ordered: the same two addresses the other way round make a different
    // endpoint.
    EXPECT_NE(endpoint, PeerEndpoint::make("abc", "Desk", "10.0.0.2:7000", std::nullopt, { "wss://b", "wss://a" }, "0a1b"));

    EXPECT_EQ(MeshConnectError::noTransportAvailable("abc").description(), "No mesh transport available for peer abc");
    EXPECT_EQ(MeshConnectError::allTransportsFailed("peerone", { "lan", "relay" }).description(), "All transports failed for peer peerone: lan, relay");
    // With no names to join, the text keeps the colon and the space after it.
    EXPECT_EQ(MeshConnectError::allTransportsFailed("peerone", {}).description(), "All transports failed for peer peerone: ");
}

} // namespace
} // namespace kiv::mesh
