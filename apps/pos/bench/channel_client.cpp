/*
 * Connects once at construction, then writes each request and blocks until its whole answer is
 * read.
 */
#include "apps/pos/bench/channel_client.h"

#include <boost/beast/http.hpp>

namespace qiv::bench {

namespace http = boost::beast::http;

// A failed connect throws, so a constructed client began with a connected socket.
ChannelClient::ChannelClient(int port, std::string token) : port_(port), token_(std::move(token)) {
  socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
}

// 11 means HTTP/1.1, persistent by default; buffer_ outlives the call since a read may take in
// bytes past this answer.
std::string ChannelClient::post(const std::string& command, std::string body) {
  http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  req.set(http::field::content_type, "application/json");
  req.set("X-Qiv-Token", token_);
  req.body() = std::move(body);
  req.prepare_payload();
  http::write(socket_, req);
  http::response<http::string_body> res;
  http::read(socket_, buffer_, res);
  return res.body();
}

}  // namespace qiv::bench
