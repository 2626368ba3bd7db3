// PrintError: why a raw print job could not be made. The printing service answers it; the
// shared error type turns it into PRINT_UNSUPPORTED, PRINTER_NOT_FOUND or PRINT_FAILED.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

struct PrintError {
  enum class Kind { Unsupported, PrinterNotFound, Rejected, NothingToPrint };

  Kind kind;
  std::string printer;         // PrinterNotFound
  std::uint32_t os_error = 0;  // Rejected: the spooler's error number

  static PrintError unsupported() { return {Kind::Unsupported, {}}; }
  static PrintError printer_not_found(std::string name) { return {Kind::PrinterNotFound, std::move(name)}; }
  static PrintError rejected(std::uint32_t os_error) { return {Kind::Rejected, {}, os_error}; }
  static PrintError nothing_to_print() { return {Kind::NothingToPrint, {}}; }

  std::string message() const {
    switch (kind) {
      case Kind::Unsupported: return "printing is only available on Windows";
      case Kind::PrinterNotFound: return "printer not found: " + printer;
      case Kind::Rejected:
        return "the printer rejected the job (Windows error " + std::to_string(os_error) + ")";
      case Kind::NothingToPrint: return "nothing to print";
    }
    return {};
  }
};

}  // namespace qiv
