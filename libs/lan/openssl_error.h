// The text of an OpenSSL failure, for errors that carry the library's own message. OpenSSL
// queues its errors per thread; callers take the text right after the call that failed.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// The earliest error queued on this thread (the root cause; later entries only say which outer
// step gave up) as "library: reason", or `fallback` when the failed call queued none. The
// queue is emptied either way.
std::string take_openssl_error(std::string_view fallback);

}  // namespace qiv
