// The updater against a loopback HTTPS feed signed by the minisign tool at test time: what
// is offered, what is installed, and that a bad download never replaces the program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sodium.h>

#include "apps/pos/shell/updater.h"
#include "apps/pos/tests/support/spawned_program.h"
#include "libs/test_support/tls_stand_in.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// An HTTPS server on 127.0.0.1 that answers GET <path> with the body put there, with or
// without a Content-Length (without one, the end of the body is the end of the connection).
class FeedStandIn {
 public:
  // Loads the certificate and key from memory, then listens before the thread starts, so a client
  // that connects right after construction waits in the backlog instead of being refused.
  explicit FeedStandIn(const stand_in::ServerIdentity& id) : ctx_(SSL_CTX_new(TLS_server_method())) {
    BIO* cert = BIO_new_mem_buf(id.cert_pem.data(), static_cast<int>(id.cert_pem.size()));
    BIO* key = BIO_new_mem_buf(id.key_pem.data(), static_cast<int>(id.key_pem.size()));
    X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(ctx_, x);
    SSL_CTX_use_PrivateKey(ctx_, k);
    // The context holds its own references to the certificate and the key, so the local ones are
    // released here.
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(cert);
    BIO_free(key);

    // The port in addr stays zero, so the kernel picks a free one and getsockname reads it back
    // below; test runs side by side do not fight over a fixed port.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) std::abort();
    // Started last: serve() uses the listening socket, the pipe and the context without a lock, so
    // they must be complete before the thread runs.
    thread_ = std::thread([this] { serve(); });
  }
  // One byte in the pipe ends the poll in serve(). The join comes before the closes and
  // SSL_CTX_free because the thread may still be finishing an answer with them.
  ~FeedStandIn() {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    SSL_CTX_free(ctx_);
  }

  // Putting a path again replaces its body, which is how a test publishes a second version. The
  // lock is needed because the serving thread reads the same map.
  void put(const std::string& path, std::string body, bool with_length = true) {
    std::lock_guard lock(mutex_);
    routes_[path] = {std::move(body), with_length};
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  struct Route {
    std::string body;
    bool with_length;
  };

  // Connections are answered one after another on this single thread. The poll has no timeout; it
  // ends on a connection or on the byte that the destructor writes.
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // Looked at before the listening socket, so a stop wins over a connection that arrived at
      // the same moment.
      if (fds[1].revents != 0) return;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) answer(fd);
    }
  }

  // Owns fd and closes it at the end. When the handshake fails, as with a client that does not
  // trust the test CA, the request part is skipped and only the clean-up runs.
  void answer(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buf[4096];
      // A request can arrive in several reads; the blank line marks the end of its headers, and a
      // GET has no body after it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // The path starts after the four characters of "GET ". For "GET /latest.json HTTP/1.1" the
      // next space is at 16, so 16 - 4 = 12 characters are taken: "/latest.json".
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string reply;
      {
        // Held only while the reply is put together; the body is copied into it, so a slow client
        // never keeps put() waiting.
        std::lock_guard lock(mutex_);
        auto it = routes_.find(path);
        if (it == routes_.end()) {
          reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
          reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
          if (it->second.with_length) reply += "Content-Length: " + std::to_string(it->second.body.size()) + "\r\n";
          reply += "\r\n" + it->second.body;
        }
      }
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      // Sends the TLS closing notice. For a body served without a length, this lets the client
      // tell a finished body from a connection that was cut.
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  SSL_CTX* ctx_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::thread thread_;
};

// The least host that plugins can be attached to: no parent window for dialogs, and a shutdown
// request that drops its callback, so nothing in the test process is stopped.
class NoHost : public ShellHost {
 public:
  _GtkWindow* dialog_parent() override { return nullptr; }
  void shut_down_then(std::function<void()>) override {}
};

using testing::read_text;

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
std::string base64(const std::string& text) {
  // The length from libsodium counts the closing NUL, which the resize below drops: "key" needs 5
  // bytes here and ends as the 4 characters "a2V5".
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}
// Returns void because ASSERT_EQ can only be used in such a function. Input comes from /dev/null,
// so a tool that asks a question cannot hang the test.
void run(const std::string& line) { ASSERT_EQ(std::system((line + " >/dev/null 2>&1 </dev/null").c_str()), 0) << line; }

// A plugin's answer as plain JSON: the result when ok is true, the error text when it is false.
struct Answer {
  bool ok;
  nlohmann::json value;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Makes the key pair the updater trusts and a second one for signatures it must refuse. With -W
  // the secret keys have no password, so signing needs no prompt. The program to replace is a
  // small script with mode 0755.
  UpdaterTest() : ca_("Updater test CA"), feed_(ca_.issue("127.0.0.1")) {
    keys_ = box_.root() / "keys";
    bin_ = box_.root() / "bin";
    fs::create_directories(keys_);
    fs::create_directories(bin_);
    ca_.write_cert(box_.root() / "ca.pem");
    run("minisign -G -W -p " + (keys_ / "feed.pub").string() + " -s " + (keys_ / "feed.key").string());
    run("minisign -G -W -p " + (keys_ / "other.pub").string() + " -s " + (keys_ / "other.key").string());
    program_ = bin_ / "qiv-pos";
    write_file(program_, "#!/bin/sh\necho 0.2.4\n");
    fs::permissions(program_, fs::perms(0755));
    // 100,021 bytes in all, while a TLS record carries at most 16,384, so the download takes at
    // least seven records rather than arriving in one piece.
    installer_ = "#!/bin/sh\necho 0.2.5\n" + std::string(100000, 'x');
  }

  UpdaterConfig config() const {
    // The public key is the whole text of feed.pub in base64, comment line included. The running
    // version is given here as 0.2.4, not asked of the program file.
    return UpdaterConfig{feed_.url("/latest.json"), base64(read_text(keys_ / "feed.pub")),
                         (box_.root() / "ca.pem").string(), "0.2.4", program_};
  }

  // The .minisig text of `body` signed with the named key, in the default or legacy form.
  std::string sign(const std::string& body, const std::string& key = "feed", bool legacy = false) {
    // The same file is signed over and over, so the signature text is read back before the next
    // call overwrites it. The fixed trusted comment is what the forged-comment case searches for.
    fs::path file = box_.root() / "to-sign";
    write_file(file, body);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (keys_ / (key + ".key")).string() +
        " -m " + file.string() + " -x " + file.string() + ".minisig -t 'qiv-pos 0.2.5'");
    return read_text(file.string() + ".minisig");
  }

  // The signature and the served bytes are separate arguments, so a test can serve something other
  // than what was signed. The manifest carries the .minisig text in base64.
  void publish(const std::string& version, const std::string& minisig, const std::string& served,
               bool with_length = true) {
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Faster sales screen"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", feed_.url("/qiv-pos")}, {"signature", base64(minisig)}}}}}};
    feed_.put("/latest.json", manifest.dump());
    feed_.put("/qiv-pos", served, with_length);
  }

  // Turns the callback into a blocking call: get() waits until the plugin answers, on whatever
  // thread that happens, which also keeps the promise alive for the callback that refers to it.
  Answer call(ShellPlugins& plugins, const std::string& name) {
    std::promise<CommandAnswer> promise;
    auto future = promise.get_future();
    plugins.call(name, nlohmann::json::object(), [&promise](CommandAnswer a) { promise.set_value(std::move(a)); });
    CommandAnswer a = future.get();
    return {a.ok, nlohmann::json::parse(a.value.dump())};
  }

  // Files beside the program other than the program itself (left-over downloads).
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(bin_)) {
      if (e.path() != program_) out.push_back(e.path().filename().string());
    }
    return out;
  }

  // The order matters: feed_ is built with a certificate issued by ca_, and box_, declared first,
  // is destroyed last, after the server has stopped.
  testing::Sandbox box_;
  stand_in::TestCa ca_;
  FeedStandIn feed_;
  NoHost host_;
  fs::path keys_, bin_, program_;
  std::string installer_;
};

TEST_F(UpdaterTest, SignedUpdateIsOfferedAndReplacesTheProgram) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // Put back in each round, so the second signature form cannot pass on the file that the first
    // one installed.
    write_file(program_, "old build");
    publish("0.2.5", sign(installer_, "feed", legacy), installer_);
    ShellPlugins plugins;
    register_updater(plugins, config());
    plugins.attach(&host_);

    Answer check = call(plugins, "updater:check");
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_EQ(check.value, nlohmann::json({{"version", "0.2.5"}, {"currentVersion", "0.2.4"},
                                           {"date", "2026-12-01T00:00:00Z"}, {"body", "Faster sales screen"}}));
    Answer install = call(plugins, "updater:download_and_install");
    ASSERT_TRUE(install.ok) << install.value;
    EXPECT_EQ(install.value, nullptr);
    EXPECT_EQ(read_text(program_), installer_);
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_TRUE(strays().empty());
    const std::int64_t size = static_cast<std::int64_t>(installer_.size());
    // The counts stay readable after the install has finished, with received equal to the full
    // size.
    EXPECT_EQ(call(plugins, "updater:progress").value,
              nlohmann::json({{"contentLength", size}, {"received", size}, {"started", true}}));
  }
}

TEST_F(UpdaterTest, FeedWithoutContentLengthReportsProgressWithoutTotal) {
  publish("0.2.5", sign(installer_), installer_, /*with_length=*/false);
  ShellPlugins plugins;
  register_updater(plugins, config());
  plugins.attach(&host_);
  ASSERT_TRUE(call(plugins, "updater:check").ok);
  Answer install = call(plugins, "updater:download_and_install");
  ASSERT_TRUE(install.ok) << install.value;
  EXPECT_EQ(read_text(program_), installer_);
  // With no length announced the total is null, not zero, while the received bytes are still
  // counted.
  EXPECT_EQ(call(plugins, "updater:progress").value,
            nlohmann::json({{"contentLength", nullptr},
                            {"received", static_cast<std::int64_t>(installer_.size())},
                            {"started", true}}));
}

TEST_F(UpdaterTest, BadSignaturesAreRefusedAndTheProgramStays) {
  const std::string original = read_text(program_);
  std::string flipped = installer_;
  // Changes one bit in the middle, at index 50,010, turning an 'x' into a 'y'. The length stays
  // the same, so only the signature can tell.
  flipped[flipped.size() / 2] ^= 0x01;
  std::string forged_comment = sign(installer_);
  // The search includes the text after the colon, because the file's "untrusted comment:" line
  // also contains "trusted comment:". The replacement has the same 30 characters, and the
  // signature of the file itself stays valid.
  auto at = forged_comment.find("trusted comment: qiv-pos 0.2.5");
  ASSERT_NE(at, std::string::npos);
  forged_comment.replace(at, 30, "trusted comment: qiv-pos 9.9.9");
  struct Case {
    const char* name;
    std::string minisig;
    std::string served;
    std::string expected;
  };
  // Each case expects its own message, so a refusal for some other reason does not count as a
  // pass.
  const std::vector<Case> cases = {
      {"flipped byte", sign(installer_), flipped, "signature does not match the downloaded file"},
      {"another key", sign(installer_, "other"), installer_, "signed with another key"},
      {"forged trusted comment", forged_comment, installer_, "trusted comment signature is not valid"},
      {"garbage signature", "not a signature", installer_, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.2.5", c.minisig, c.served);
    ShellPlugins plugins;
    register_updater(plugins, config());
    plugins.attach(&host_);
    // The check reads only the manifest, so even a garbage signature gets past it; the refusal
    // comes with the download.
    ASSERT_TRUE(call(plugins, "updater:check").ok);
    Answer download = call(plugins, "updater:download");
    ASSERT_FALSE(download.ok);
    EXPECT_NE(download.value.get<std::string>().find(c.expected), std::string::npos) << download.value;
    // Nothing was downloaded that could be installed, and nothing is left beside the program.
    EXPECT_FALSE(call(plugins, "updater:install").ok);
    EXPECT_EQ(read_text(program_), original);
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_TRUE(strays().empty());
  }
}

TEST_F(UpdaterTest, OnlyANewerVersionIsOffered) {
  // Parts compare as numbers, so 0.2.10 is above 0.2.4. A pre-release comes before its release,
  // which rules out 0.2.4-rc.1, and build data after "+" does not make a version newer. 1.0.0-beta
  // still wins by its major number.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0.2.4", false}, {"0.2.3", false}, {"0.1.99", false}, {"0.2.4-rc.1", false},
      {"0.2.4+build.7", false}, {"0.2.5", true}, {"0.2.10", true}, {"1.0.0-beta", true},
  };
  for (const auto& [version, offered] : cases) {
    SCOPED_TRACE(version);
    publish(version, sign(installer_), installer_);
    ShellPlugins plugins;
    register_updater(plugins, config());
    plugins.attach(&host_);
    Answer check = call(plugins, "updater:check");
    ASSERT_TRUE(check.ok) << check.value;
    // No update is a successful answer whose value is not an object, not an error.
    EXPECT_EQ(check.value.is_object(), offered) << check.value;
    if (!offered) {
      EXPECT_FALSE(call(plugins, "updater:download").ok);
    }
  }
}

TEST_F(UpdaterTest, UnreachableUntrustedOrBrokenFeedsFail) {
  struct Case {
    const char* name;
    std::string endpoint;
    std::string ca_file;
    std::string expected;
  };
  feed_.put("/broken.json", R"({"version":"0.2.5","platforms":{"windows-x86_64":{}}})");
  const std::vector<Case> cases = {
      {"nothing listens", stand_in::refused_url() + "latest.json", config().ca_file, "cannot reach the update feed"},
      {"untrusted certificate", feed_.url("/latest.json"), "", "cannot reach the update feed"},
      {"plain HTTP", "http://127.0.0.1:9/latest.json", config().ca_file, "cannot reach the update feed"},
      {"no feed there", feed_.url("/missing.json"), config().ca_file, "404"},
      {"nothing for this platform", feed_.url("/broken.json"), config().ca_file, "offers nothing for linux-x86_64"},
  };
  // A good feed is in place, so the untrusted-certificate case can fail only on the connection and
  // not on a missing manifest.
  publish("0.2.5", sign(installer_), installer_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterConfig cfg = config();
    cfg.endpoint = c.endpoint;
    cfg.ca_file = c.ca_file;
    // Without the test CA the system's store decides, which never holds the test CA.
    ShellPlugins plugins;
    register_updater(plugins, cfg);
    plugins.attach(&host_);
    Answer check = call(plugins, "updater:check");
    ASSERT_FALSE(check.ok);
    EXPECT_NE(check.value.get<std::string>().find(c.expected), std::string::npos) << check.value;
  }
}

TEST_F(UpdaterTest, ReadOnlyInstallFolderFailsBeforeAnythingChanges) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  publish("0.2.5", sign(installer_), installer_);
  const std::string original = read_text(program_);
  ShellPlugins plugins;
  register_updater(plugins, config());
  plugins.attach(&host_);
  ASSERT_TRUE(call(plugins, "updater:check").ok);
  // Mode 0555 still lets the folder be listed and the program read, but no file can be created or
  // renamed in it.
  fs::permissions(bin_, fs::perms(0555));
  Answer install = call(plugins, "updater:download_and_install");
  // Restored before the assertions, since a failing ASSERT leaves the test at once and the sandbox
  // could not then be emptied.
  fs::permissions(bin_, fs::perms(0755));
  ASSERT_FALSE(install.ok);
  EXPECT_NE(install.value.get<std::string>().find("cannot be written"), std::string::npos) << install.value;
  EXPECT_EQ(read_text(program_), original);
  EXPECT_TRUE(strays().empty());
}

// The whole path in the real program: the updater registered from the test build's
// settings, the calls through the serve host, the file replaced, the restart into it.
TEST_F(UpdaterTest, RealProgramInstallsASignedUpdateAndRestartsIntoIt) {
  // The program runs from a copy in the sandbox, so the update replaces that copy and not the
  // build's own executable.
  fs::copy_file(testing::test_executable(), program_, fs::copy_options::overwrite_existing);
  const std::string build = read_text(testing::test_executable());
  // The update is the same build under a higher version number, so it can really start after the
  // restart. Its bytes match the old file's, which is why the checks below compare inodes.
  publish("0.2.5", sign(build), build);
  UpdaterConfig cfg = config();
  nlohmann::json settings = {{"updater", {{"endpoint", cfg.endpoint}, {"pubkey", cfg.pubkey}, {"caFile", cfg.ca_file}}}};
  testing::SpawnedProgram program(program_, {"--serve", "--port", "0"}, box_.env(settings));
  auto line = program.next_line_starting("serving on");
  ASSERT_TRUE(line) << program.error_output();
  auto before = testing::parse_serve_line(*line);
  ASSERT_TRUE(before);
  struct stat old_file {};
  ASSERT_EQ(::stat(program_.c_str(), &old_file), 0);

  auto check = nlohmann::json::parse(testing::call_command(*before, "updater:check").body);
  EXPECT_EQ(check["ok"]["version"], "0.2.5") << check;
  EXPECT_EQ(testing::call_command(*before, "updater:download_and_install").body, R"({"ok":null})");
  auto progress = nlohmann::json::parse(testing::call_command(*before, "updater:progress").body);
  EXPECT_EQ(progress["ok"]["received"], build.size());
  struct stat new_file {};
  ASSERT_EQ(::stat(program_.c_str(), &new_file), 0);
  // A new inode shows that another file was put in place. The old one stays in use by the running
  // process, so its number cannot be handed out again meanwhile.
  EXPECT_NE(new_file.st_ino, old_file.st_ino);
  EXPECT_EQ(new_file.st_mode & 0777, 0755u);

  // The expected status is 0, where an answered call such as app_info below gives 200.
  EXPECT_EQ(testing::call_command(*before, "process:restart").status, 0);
  line = program.next_line_starting("serving on");
  ASSERT_TRUE(line) << program.error_output();
  // The address is parsed afresh, because with port 0 the restarted program may listen on another
  // port.
  auto after = testing::parse_serve_line(*line);
  ASSERT_TRUE(after);
  struct stat running {};
  // stat follows /proc/<pid>/exe to the file the process is running, so equal inodes prove that it
  // restarted into the installed update and not the old file.
  ASSERT_EQ(::stat(("/proc/" + std::to_string(program.pid()) + "/exe").c_str(), &running), 0);
  EXPECT_EQ(running.st_ino, new_file.st_ino);
  EXPECT_EQ(testing::call_command(*after, "app_info").status, 200);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(UpdaterSetup, WithoutEndpointOrKeyNoUpdaterExists) {
  const fs::path program = "/opt/qiv/qiv-pos";
  auto full = updater_config({{"updater", {{"endpoint", "https://127.0.0.1:1/latest.json"},
                                           {"pubkey", "key"}, {"caFile", "/tmp/ca.pem"}}}}, program);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(full->install_path, program);
  // The endpoint and the key are both required: either one alone gives no configuration.
  EXPECT_FALSE(updater_config({{"updater", {{"endpoint", "https://127.0.0.1:1/latest.json"}}}}, program));
  EXPECT_FALSE(updater_config({{"updater", {{"pubkey", "key"}}}}, program));

  ShellPlugins plugins;
  NoHost host;
  register_updater(plugins, std::nullopt);
  plugins.attach(&host);
  for (const char* name : {"updater:check", "updater:download_and_install", "updater:progress"}) {
    std::string text;
    // The answer is read straight after the call, with no waiting as in the fixture's call(), so
    // it must come before plugins.call returns.
    plugins.call(name, nlohmann::json::object(), [&](CommandAnswer a) { text = a.value.get<std::string>(); });
    EXPECT_NE(text.find("plugin updater not found"), std::string::npos) << name << ": " << text;
  }
}

}  // namespace
}  // namespace qiv
