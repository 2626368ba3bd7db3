// Textual checks on one SQL statement that the bridge makes before running it: whether it
// controls the transaction, and whether anything but blanks, ";" or comments follows it.
#pragma once

#include <string_view>

namespace qiv {

// True when the statement's first keyword is BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT or
// RELEASE (any letter case, after blanks and comments): the statements that start, end or
// cut into a transaction. No other statement of the language begins with these words.
bool is_transaction_control(std::string_view statement);

// True when `text` holds nothing but blanks, ";" and comments ("-- …" to the end of the line,
// "/* … */", an unterminated one running to the end), i.e. no further statement.
bool is_statement_trailer(std::string_view text);

}  // namespace qiv
