// Test support: a private X server (Xvfb) with one screen of a fixed size, for one test. No
// other window shares it, so a capture of its screen shows the program's window alone, at the
// size a person checks. Started with -displayfd (the server picks a free display number) and
// stopped by its process id.
#pragma once

#ifdef QIV_HAS_WINDOW

#include <sys/types.h>

#include <string>

namespace qiv::testing {

class PrivateDisplay {
 public:
  PrivateDisplay(int width, int height);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Where the server runs: the program to run it was found and it answered its display.
  static bool available();
  bool started() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":<n>"
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string failure_;
};

}  // namespace qiv::testing

#endif  // QIV_HAS_WINDOW
