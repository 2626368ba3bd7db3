// Owning pointers for OpenSSL objects: each is freed by its own free function when dropped.
#pragma once

#include <memory>

namespace qiv {

template <auto Free>
struct OpenSslFree {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <class T, auto Free>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<Free>>;

}  // namespace qiv
