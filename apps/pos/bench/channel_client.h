// A client of the serve host's command channel for the benchmarks: one kept-alive connection
// to 127.0.0.1 sending POST /ipc/<command> with the token, as the page does. Answers the body
// as the host wrote it. Only the benchmarks use it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <string>

namespace qiv::bench {

class ChannelClient {
 public:
  ChannelClient(int port, std::string token);

  std::string post(const std::string& command, std::string body = "{}");

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  boost::beast::flat_buffer buffer_;
  int port_;
  std::string token_;
};

}  // namespace qiv::bench
