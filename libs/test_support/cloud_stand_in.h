// Test support: the hosted backend's stand-in (e2e/support/cloud_stand_in.mjs, the one every
// suite uses) for native tests. It runs the stand-in's process entry with the node found when
// the build was configured, reads its ready line, and makes every call on its control port
// (plain HTTP on 127.0.0.1, a random token in a header) through libcurl.
//
// The stand-in serves HTTPS on 127.0.0.1 with a certificate of the loopback test CA
// (ca_file()), and a CONNECT proxy on a port of its own. Each failure (node missing, the
// process ended, a call refused) throws std::runtime_error saying what happened. The process
// stops when the object goes out of scope: its standard input closes, and it is killed by its
// process id if it lingers. Calls may come from any thread; each makes its own libcurl handle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qiv::stand_in {

// One answer for the next request to a path. A modifier answers a changed copy, so that
// `ScriptedAnswer::json(200, body).delayed(50ms).times(3)` reads as it plays.
class ScriptedAnswer {
 public:
  static ScriptedAnswer json(int status, const nlohmann::json& body);
  // Exact bytes, no Content-Type.
  static ScriptedAnswer raw(int status, std::string_view bytes);
  // A JSON string literal of exactly `bytes` bytes, quotes included (at least 2).
  static ScriptedAnswer of_size(int status, std::size_t bytes);
  // {"message":"<0xFF 0xFE>"}: a JSON object whose string holds bytes that are not UTF-8.
  static ScriptedAnswer not_utf8(int status = 200);
  // No body.
  static ScriptedAnswer empty(int status);
  // A captive portal's HTML page (text/html) in place of the backend's answer.
  static ScriptedAnswer portal_page(int status = 200);
  // Reads the request, then closes the connection without an answer.
  static ScriptedAnswer dropped();
  // Holds the request until release(), then answers 200 with no body.
  static ScriptedAnswer hang();

  ScriptedAnswer with_header(const std::string& name, const std::string& value) const;
  ScriptedAnswer delayed(std::chrono::milliseconds delay) const;
  // Holds the request until release(), then plays the rest of this answer.
  ScriptedAnswer until_released() const;
  // The next `count` requests get this answer.
  ScriptedAnswer times(int count) const;

  // The form the control port takes.
  const nlohmann::json& wire() const { return wire_; }

 private:
  explicit ScriptedAnswer(nlohmann::json wire) : wire_(std::move(wire)) {}
  nlohmann::json wire_;
};

// A request as the stand-in received it.
struct RecordedRequest {
  std::string method;
  std::string url;   // path and query, as sent
  std::string path;  // without the query
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order, names as sent
  std::string body;                                           // the exact bytes
  int connection = 0;  // which TLS connection carried it (1, 2, … in the order they opened)

  // The first header of that name (ASCII case ignored); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct CloudStandInOptions {
  // The `apikey` every request must carry (401 otherwise); none checked when empty.
  std::optional<std::string> anon_key = std::nullopt;
  // The node to run; the one found when the build was configured when empty.
  std::filesystem::path node = {};
};

class CloudStandIn {
 public:
  explicit CloudStandIn(CloudStandInOptions options = {});
  ~CloudStandIn();
  CloudStandIn(const CloudStandIn&) = delete;
  CloudStandIn& operator=(const CloudStandIn&) = delete;

  // Stops the process now; safe to call twice. Calls made afterwards throw.
  void stop();

  // "https://127.0.0.1:<port>", no trailing "/".
  const std::string& base_url() const { return base_url_; }
  // The base address followed by `path` ("/functions/v1/sync_push").
  std::string url(std::string_view path) const { return base_url_ + std::string(path); }
  // "http://127.0.0.1:<port>" of the CONNECT proxy.
  const std::string& proxy_url() const { return proxy_url_; }
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // The next requests to `path` (without the query) get these answers, after any queued.
  void script(const std::string& path, const std::vector<ScriptedAnswer>& answers) const;
  // Scripted answers not yet given, by path.
  std::vector<std::pair<std::string, int>> pending_scripts() const;
  // Lets the hanging requests (of `path`, or all when empty) go on; answers how many.
  int release(const std::string& path = {}) const;
  int hanging() const;
  std::vector<RecordedRequest> requests() const;
  // The requests (to `path`, or all when empty) once there are at least `count`; throws when
  // they have not come within a minute.
  std::vector<RecordedRequest> wait_for_requests(std::size_t count, const std::string& path = {}) const;
  // Connections whose TLS handshake completed.
  int connections() const;
  // Each target the proxy was asked to CONNECT to, e.g. "127.0.0.1:40123".
  std::vector<std::string> connect_targets() const;
  // The `apikey` every request must carry from now on; none: nothing checked.
  void expect_anon_key(const std::optional<std::string>& key) const;
  // Forgets scripts, hanging requests (dropped), the log, the connection count, the targets.
  void reset() const;

  // A login the backend knows, as if issued at an enrolment (the store's earlier logins become
  // inactive); `device_id` empty: one of the stand-in's making.
  void add_login(const std::string& store_id, const std::string& email, const std::string& password,
                 const std::string& device_id = {}) const;

  // Any call of the stand-in or its models by name; answers its result.
  nlohmann::json call(const std::string& name, const nlohmann::json& args = nlohmann::json::array()) const;

 private:
  void read_ready_line();
  std::string stderr_text() const;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;   // closing it ends the process
  int stdout_fd_ = -1;  // the ready line
  std::filesystem::path stderr_file_;
  std::filesystem::path node_;
  std::string base_url_;
  std::string proxy_url_;
  std::uint16_t port_ = 0;
  std::uint16_t control_port_ = 0;
  std::filesystem::path ca_file_;
  std::string token_;
};

}  // namespace qiv::stand_in
