// The LAN server benchmark's baseline: a bare Beast HTTPS server on 127.0.0.1 with the same TLS
// configuration and the same two worker threads, answering every request with the bytes the LAN
// server answers a ping with, and nothing else: no routes, limits, deadlines or hub. Bench only.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace qiv::bench {

class BareTlsServer {
 public:
  explicit BareTlsServer(std::shared_ptr<boost::asio::ssl::context> tls);
  ~BareTlsServer();
  BareTlsServer(const BareTlsServer&) = delete;
  BareTlsServer& operator=(const BareTlsServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::io_context io_{2};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace qiv::bench
