/*
 * Turns a libcurl result into one sentence for people, grouping the codes by what went wrong: a
 * name lookup, connecting, the secure setup, the certificate check, a connection lost before or
 * during the answer, or an answer that made no sense. It is a single switch without state, and it
 * does not ask libcurl for its text, so the wording does not change with the library.
 */
#include "libs/cloud/transport_failure.h"

namespace qiv {

std::string transport_failure_text(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "the cloud's server name could not be looked up";
    case CURLE_COULDNT_RESOLVE_PROXY: return "the proxy's name could not be looked up";
    case CURLE_COULDNT_CONNECT: return "no connection could be made to the cloud";
    case CURLE_PROXY: return "the proxy did not let the connection through";
    case CURLE_OPERATION_TIMEDOUT: return "the cloud did not answer in time";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return "the secure connection to the cloud could not be set up";
    // Here the server's certificate was checked and turned down; in the next group the local
    // certificate files needed for the exchange could not be used.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return "the cloud's certificate is not trusted";
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CRL_BADFILE: return "the certificates to check the cloud with could not be loaded";
    // A kept connection that turned out dead ends as one of these too: libcurl's own second
    // send is refused, so the request may have arrived while its answer never came.
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND: return "the connection closed before the answer came";
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return "the connection broke while the answer came in";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING: return "the cloud's answer could not be read";
    case CURLE_UNSUPPORTED_PROTOCOL: return "the cloud's address is not an https address";
    case CURLE_URL_MALFORMAT: return "the cloud's address is not a valid address";
    case CURLE_OUT_OF_MEMORY: return "out of memory";
    // CURLE_AGAIN has the number 81, so it ends in "(error 81)". CURLE_OK would land here too and
    // read as error 0, so success has to be sorted out before the call.
    default: return "the exchange with the cloud failed (error " + std::to_string(static_cast<int>(code)) + ")";
  }
}

}  // namespace qiv
