// logview/where.h: the conditions of -where, which a log line must meet to be shown.
//
//   level>=warn and not (http.status<500 or "user.name"=root) and message~~="time ?out"
//
// Terms:
//   name=value  name!=value   the value, or not
//   name~=value               the value's text holds `value`
//   name~~=value              the value's text matches a PCRE2 regular expression, anywhere in it
//   name<value, <=, >, >=     ordered: as numbers, levels by rank, times as instants, else texts
//   name                      the member is there (even when null); `not name`: it is not
// combined by `not`, `and` and `or` (binding in that order, `not` tightest) and parentheses.
//
// A name is bare (`http.status`: the member `status` in the object `http`, dots splitting it) or a
// JSON text in double quotes, taken as it is (`"a.b"` is the member named a.b); the two join with
// dots (`"a.b".c`). The bare names level, message, time and caller are the line's parts under
// whichever name the line gives them (msg for message, ts for time, ...): level compares by rank
// (the value is a level name), time as an instant (the value any time -since takes). A quoted name
// is always the member of that name. A value is a bare word or a JSON text in double quotes, which
// may hold spaces and the characters ( ) = ! ~ < > that end a bare word; quotes only delimit.
//
// What a value's text is, for = ~= ~~=: a string's text; a number's literal text, except that =
// compares numbers as numbers (1.50=1.5) when the value is a number; true, false or null; the
// compact JSON of an object or array as the console form shows it (members sorted by name, no
// spaces). An ordering term compares numbers when the value is a JSON number (the member a number,
// or a text holding one), instants when the value is a time (the member a text holding one), and
// texts in byte order otherwise; a member of another kind does not meet it. A term on an absent
// member (or a level or time that is not read as one) is false, except != and `not name`.
#ifndef HELLO_LOGVIEW_WHERE_H_
#define HELLO_LOGVIEW_WHERE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hello/console/read.h>

namespace logview {

// Why an expression is refused, and where in its text.
struct WhereError {
  std::size_t offset = 0;
  std::string reason;
};

class WhereExpression {
 public:
  struct Program;  // The compiled form (where.cpp).

  explicit WhereExpression(std::unique_ptr<const Program> program);
  WhereExpression(WhereExpression&& other) noexcept;
  WhereExpression& operator=(WhereExpression&& other) noexcept;
  WhereExpression(const WhereExpression&) = delete;
  WhereExpression& operator=(const WhereExpression&) = delete;
  ~WhereExpression();

  // Whether `line` meets the expression. Reads the line as readLine read it and allocates
  // nothing (once a thread has held its largest nested value); any number of threads may ask at
  // once.
  [[nodiscard]] bool holds(const hello::console::LogLine& line) const;

  // A name the expression reads: one of the line's parts (a bare level, time, message or caller),
  // or a member by its path; and the name as the expression writes it.
  struct Name {
    std::string_view text;
    std::optional<hello::console::PartName> part;
    std::span<const std::string_view> path;  // For a member.
  };
  // Every name, in the order the text writes them (a name written twice, twice). The views are
  // the expression's.
  [[nodiscard]] std::vector<Name> names() const;

 private:
  std::unique_ptr<const Program> program_;
};

// An expression, or why its text is none.
struct WhereParse {
  std::optional<WhereExpression> expression;
  WhereError error;
};

// Compiles the text of a -where: names split, values read, regular expressions compiled (with
// match limits, so no line can make one run away). Any bytes give an expression or an error.
// `now` (nanoseconds since the epoch) is the time relative times are counted back from.
[[nodiscard]] WhereParse parseWhere(std::string_view text, std::int64_t now);

// What logview says of a refused expression: "logview: OPTION: REASON", the expression (escaped
// as shown text) indented by two spaces, and under it a caret at the fault.
[[nodiscard]] std::string whereDiagnostic(std::string_view option, std::string_view text,
                                          const WhereError& error);

}  // namespace logview

#endif  // HELLO_LOGVIEW_WHERE_H_
