// Owners for what libcups hands out to be freed by the caller: a destination list, one
// destination, an IPP message. For the printing layer only.
#pragma once

#include <cups/cups.h>

#include <memory>

namespace qiv {

struct CupsDests {
  int count = 0;
  cups_dest_t* list = nullptr;

  CupsDests() = default;
  CupsDests(const CupsDests&) = delete;
  CupsDests& operator=(const CupsDests&) = delete;
  ~CupsDests() { cupsFreeDests(count, list); }
};

struct FreeCupsDest {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using CupsDest = std::unique_ptr<cups_dest_t, FreeCupsDest>;

struct FreeIpp {
  void operator()(ipp_t* m) const { ippDelete(m); }
};
using IppMessage = std::unique_ptr<ipp_t, FreeIpp>;

}  // namespace qiv
