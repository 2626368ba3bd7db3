// What every libcurl client of the program shares: trusting an extra CA file beside the
// system's roots (a test build's stand-in servers), never in place of them.
#pragma once

#include <curl/curl.h>

namespace qiv {

// A CURLOPT_SSL_CTX_FUNCTION: adds the certificates of the PEM file named by `user` (a
// `const std::string*`, set as CURLOPT_SSL_CTX_DATA) to the store libcurl filled from the
// system store, so both are trusted. A file that yields no certificate fails the TLS set-up.
CURLcode add_extra_ca(CURL* curl, void* ssl_ctx, void* user);

}  // namespace qiv
