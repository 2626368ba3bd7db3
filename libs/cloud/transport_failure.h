// What a failed exchange with the hosted backend is called: one sentence of ours for each way
// libcurl can fail it. These sentences are what the program shows and keeps (the page's
// "offline: …", a fiscal row's error, the push's warnings), so libcurl's own texts ("Empty
// reply from server", "seek callback returned error 2", addresses and ports) never reach a
// shop's screen, store or log. Plain functions: any thread may call them.
#pragma once

#include <string>

#include <curl/curl.h>

namespace qiv {

// The sentence for a libcurl result other than CURLE_OK. A code without a sentence of its own
// is named by its number, so that a log still tells it apart.
std::string transport_failure_text(CURLcode code);

}  // namespace qiv
