#include "KivBrain/Gateway/ClientAddress.h"

namespace kiv::brain {

std::string clientAddress(const boost::asio::ip::tcp::endpoint& endpoint)
{
    boost::system::error_code error;
    std::string text = endpoint.address().to_string(error);
    if (error || text.empty())
        return "unknown";
    return text;
}

std::string clientAddress(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error)
        return "unknown";
    return clientAddress(endpoint);
}

} // namespace kiv::brain
