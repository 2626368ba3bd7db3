// CertError: failures of the main PC's TLS identity: making its certificate, building the TLS
// server configuration from it, and reading it back from its saved form. The core turns the
// first and the last into IO_ERROR, the hub start reports the second.
#pragma once

#include <string>

namespace qiv {

struct CertError {
  enum class Kind {
    Make,     // the certificate or its key could not be made
    Tls,      // the TLS server configuration could not be built
    Damaged,  // the saved certificate's JSON or hex is damaged
  };

  Kind kind;
  std::string text;  // Make, Tls: the library's own message

  static CertError make(std::string t) { return {Kind::Make, std::move(t)}; }
  static CertError tls(std::string t) { return {Kind::Tls, std::move(t)}; }
  static CertError damaged() { return {Kind::Damaged, {}}; }

  std::string message() const {
    switch (kind) {
      case Kind::Make: return "could not make the certificate: " + text;
      case Kind::Tls: return "TLS setup failed: " + text;
      case Kind::Damaged: return "the saved certificate is damaged";
    }
    return {};
  }
};

}  // namespace qiv
