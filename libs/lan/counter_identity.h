// CounterIdentity: the counter a request came from, as the hub authenticated it. Every
// operation after authentication takes it; the hub's log lines name the counter by it.
#pragma once

#include <string>

namespace qiv {

struct CounterIdentity {
  std::string device_id;
  std::string device_name;  // the `name` of its devices row
};

}  // namespace qiv
