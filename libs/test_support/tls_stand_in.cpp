/*
 * Serves one fixed reply without a body on a loopback port, over TLS or plain HTTP, and makes the
 * certificates for it in memory. TestCa creates a self-signed root and issues a key and
 * certificate as PEM text; a TlsStandIn given such an identity speaks TLS, and one without speaks
 * plain HTTP. Its constructor opens the port and starts a thread, where serve() accepts
 * connections one after another and answer() handles each. The reply is set before that thread
 * starts and only read afterwards. The destructor wakes the thread through a pipe and joins it
 * before closing any socket.
 */
#include "libs/test_support/tls_stand_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace qiv::stand_in {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("tls stand-in: " + what);
}

std::unique_ptr<EVP_PKEY, PkeyFree> new_key() {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (key == nullptr) fail("key generation");
  return key;
}

// Adds one extension, with `value` in OpenSSL's configuration syntax, where a leading "critical,"
// sets the critical flag. "hash" is computed from the certificate's public key and "keyid" is
// taken from the issuer's key identifier, so the key must be set and the issuer complete
// beforehand. The signature covers extensions, so call this before signing.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) fail("extension");
  // X509_add_ext stored a copy, so ours is freed.
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, valid from an hour ago for ten years, named `cn`. With no issuer
// it is self-signed.
std::unique_ptr<X509, X509Free> new_cert(EVP_PKEY* key, const std::string& cn, X509* issuer_cert) {
  std::unique_ptr<X509, X509Free> cert(X509_new());
  X509* x = cert.get();
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the number below 2^63: a first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  std::uint64_t n = 0;
  for (unsigned char b : serial) n = (n << 8) | b;
  // Versions count from zero, so 2 means X.509 v3, the one that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), n);
  // Starting an hour back keeps the certificate valid for a client whose clock runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 10L * 365 * 86400);
  X509_set_pubkey(x, key);
  // This points at the certificate's own name: the entry is added in place and nothing is freed.
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Only names are linked here; the certificate is returned unsigned, for the caller to extend and
  // sign.
  X509_set_issuer_name(x, issuer_cert != nullptr ? X509_get_subject_name(issuer_cert) : name);
  return cert;
}

std::string to_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  // The data lies in the BIO's buffer and has no closing NUL, so it is copied by length before the
  // BIO is freed.
  return std::string(data, static_cast<std::size_t>(len));
}

std::string to_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and can be loaded without a passphrase.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// Limits each blocking receive or send to five seconds. One thread serves all clients, so a silent
// one would otherwise hold up the next client and the join in the destructor.
void set_io_timeouts(int fd) {
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 403: return "Forbidden";
    // Clients go by the number, so other codes get a filler word.
    default: return "Status";
  }
}

}  // namespace

TestCa::TestCa(const std::string& common_name) : key_(new_key()) {
  cert_ = new_cert(key_.get(), common_name, nullptr);
  // Issuer and subject are the same certificate here. CA:TRUE and keyCertSign are what let a
  // verifier accept it as the signer of others.
  add_ext(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(cert_.get(), key_.get(), EVP_sha256()) == 0) fail("CA signature");
}

ServerIdentity TestCa::issue(const std::string& name, bool is_ip) const {
  auto key = new_key();
  auto cert = new_cert(key.get(), name, cert_.get());
  std::string san = (is_ip ? "IP:" : "DNS:") + name;
  add_ext(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert.get(), cert_.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth");
  add_ext(cert.get(), cert_.get(), NID_subject_alt_name, san.c_str());
  add_ext(cert.get(), cert_.get(), NID_subject_key_identifier, "hash");
  add_ext(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid");
  // Signed last, with the CA's key and not the new one.
  if (X509_sign(cert.get(), key_.get(), EVP_sha256()) == 0) fail("server signature");
  return ServerIdentity{to_pem(cert.get()), to_pem(key.get())};
}

std::string TestCa::cert_pem() const { return to_pem(cert_.get()); }

void TestCa::write_cert(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << cert_pem();
  // Flushing first brings out errors still hidden in the buffer; a file that could not be opened
  // fails here as well.
  if (!out.flush()) fail("cannot write " + file.string());
}

TlsStandIn::TlsStandIn(const ServerIdentity& identity, StandInReply reply)
    : reply_(std::move(reply)) {
  ctx_.reset(SSL_CTX_new(TLS_server_method()));
  if (ctx_ == nullptr) fail("SSL_CTX_new");
  // The BIO reads the caller's text without copying it. The context takes its own references to
  // the parsed certificate and key, so the local ones can go at the end of the constructor.
  Bio cert_bio(BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size())));
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  Bio key_bio(BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size())));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  // The certificate goes in first, so that OpenSSL refuses a private key that does not belong to
  // it.
  if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(ctx_.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_.get(), key.get()) != 1) {
    fail("server identity");
  }
  start();
}

TlsStandIn::TlsStandIn(StandInReply reply) : reply_(std::move(reply)) { start(); }

void TlsStandIn::start() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    fail("listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, when the port, the pipe and the reply are all in place. The socket already
  // listens, so a client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

TlsStandIn::~TlsStandIn() {
  if (thread_.joinable()) {
    // One byte is enough to end the thread's poll, which has no timeout.
    char b = 1;
    (void)!write(wake_[1], &b, 1);
    thread_.join();
  }
  // Only the serving thread adds to this list, so after the join it can be read without a lock.
  // Clients left hanging see their connection end now.
  for (int fd : held_) close(fd);
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

// The host is always an address, so a client that checks names needs a certificate issued with
// `is_ip` for 127.0.0.1.
std::string TlsStandIn::url() const {
  const char* scheme = ctx_ != nullptr ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void TlsStandIn::serve() {
  // A client that hangs up mid-answer (it refused our certificate) must not kill the test
  // process: with SIGPIPE blocked here, writes to it fail with EPIPE instead.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A signal can interrupt poll; the loop then simply waits again.
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before the listening socket, so a stop goes ahead of clients still in the queue.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counts accepted TCP connections, including held ones and those whose handshake later fails.
    ++connections_;
    if (reply_.hang) {
      // Kept open but never read or answered, so a TLS client already stalls in its handshake.
      held_.push_back(fd);
      continue;
    }
    set_io_timeouts(fd);
    answer(fd);
    close(fd);
  }
}

// Reads one request and sends the reply. The socket stays the caller's: SSL_set_fd does not pass
// on ownership, and the SSL object is gone before serve() closes it.
void TlsStandIn::answer(int fd) {
  std::unique_ptr<SSL, SslFree> ssl;
  if (ctx_ != nullptr) {
    ssl.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
      // OpenSSL's error queue belongs to the thread, which goes on to serve other connections, so
      // old entries are cleared.
      ERR_clear_error();
      return;  // the client refused our certificate, or went away
    }
  }
  auto read_some = [&](char* buf, int n) {
    return ssl != nullptr ? SSL_read(ssl.get(), buf, n) : static_cast<int>(recv(fd, buf, n, 0));
  };
  std::string request;
  char buf[4096];
  // Searches the whole text each time, because the blank line may be split between two reads. The
  // limit is tested before a read, so at most 65535 + 4096 = 69631 bytes gather; past it the reply
  // is sent even without a blank line. A request body is not waited for.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = read_some(buf, sizeof buf);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }

  std::string response =
      "HTTP/1.1 " + std::to_string(reply_.status) + " " + reason_of(reply_.status) + "\r\n";
  // A literal date wins over an offset, and with neither there is no Date header. An offset of
  // -7200 gives the time two hours ago.
  if (reply_.date_text) {
    response += "Date: " + *reply_.date_text + "\r\n";
  } else if (reply_.clock_offset_secs) {
    response += "Date: " + imf_fixdate(std::time(nullptr) + *reply_.clock_offset_secs) + "\r\n";
  }
  for (const auto& [name, value] : reply_.headers) response += name + ": " + value + "\r\n";
  // The stated length of zero and the close tell the client that nothing more follows.
  response += "Content-Length: 0\r\nConnection: close\r\n\r\n";
  if (ssl != nullptr) {
    SSL_write(ssl.get(), response.data(), static_cast<int>(response.size()));
    SSL_shutdown(ssl.get());
  } else {
    (void)!send(fd, response.data(), response.size(), MSG_NOSIGNAL);
  }
  ERR_clear_error();
}

// Formats the HTTP date with its own English names, so the process locale has no influence. For 0,
// gmtime_r gives weekday 4, month 0 and year 70, which becomes "Thu, 01 Jan 1970 00:00:00 GMT".
std::string imf_fixdate(std::int64_t epoch_secs) {
  std::time_t t = static_cast<std::time_t>(epoch_secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string refused_url() {
  // Bind a free port and give it back: nothing listens there afterwards.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still zero, so the kernel chooses one. Binding is enough to learn its
  // number; listen() is never called.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("free port");
  }
  close(fd);
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
}

}  // namespace qiv::stand_in
