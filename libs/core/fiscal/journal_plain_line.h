// A quick reader for the journal's own lines. Every start reads the whole journal, which is
// never rotated, so a busy shop's years of lines must not each pay for a full JSON reader: a
// line written the way the journal writes it (one flat object of plain ASCII strings, small
// integers, null, true and false) is read here directly. Anything else, a line that might be
// malformed included, is left to the full reader, which alone decides and words its refusals.
#pragma once

#include <optional>
#include <string_view>

#include "libs/core/fiscal/journal.h"

namespace qiv {

// The line as parse_journal_line reads it, or none when it is not plain enough to be sure:
// an escape, a byte outside printable ASCII inside a string, a number that is not a small
// integer, a nested value, a repeated key, or a journal key missing or of another type.
std::optional<JournalLine> read_plain_journal_line(std::string_view text);

}  // namespace qiv
