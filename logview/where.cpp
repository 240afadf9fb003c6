#include "logview/where.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>
#include <hello/text/detail/json_string.h>
#include <hello/text/detail/line_buffer.h>
#include <hello/text/detail/thread_scratch.h>

#include "logview/range.h"

namespace logview {

using hello::console::JsonDocument;
using hello::console::JsonError;
using hello::console::JsonKind;
using hello::console::JsonNode;
using hello::console::LogLine;
using hello::console::PartName;
using hello::logging::Severity;

namespace {

// Parentheses and `not`s inside one another, at most: deeper is refused rather than recursed.
constexpr int kMaxNesting = 100;
// What one regular expression may spend on one line: past these it counts as not matching.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::size_t kHeapLimitKib = 20'000;
constexpr std::size_t kJitStackStart = std::size_t{32} << 10;
constexpr std::size_t kJitStackMax = std::size_t{1} << 20;

enum class Op : std::uint8_t {
  kPresent,
  kEqual,
  kNotEqual,
  kContains,
  kMatches,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
};

// What a term is about: a member found by its path, or one of the line's parts.
enum class Subject : std::uint8_t { kMember, kLevel, kTime, kMessage, kCaller };

// A JSON number's literal text, read for comparing: integers exactly, others as doubles.
struct NumberText {
  std::string_view text;
  std::string_view digits;  // The integer part, without the sign.
  bool negative = false;
  bool integer = false;  // No fraction, no exponent.
};

// Reads `t` as a JSON number; nothing for any other text.
std::optional<NumberText> readNumber(std::string_view t) {
  NumberText n{.text = t};
  std::size_t i = 0;
  const auto digit = [&](std::size_t at) { return at < t.size() && t[at] >= '0' && t[at] <= '9'; };
  if (i < t.size() && t[i] == '-') {
    n.negative = true;
    ++i;
  }
  const std::size_t start = i;
  if (!digit(i)) return std::nullopt;
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  n.digits = t.substr(start, i - start);
  n.integer = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
    n.integer = false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
    n.integer = false;
  }
  if (i != t.size()) return std::nullopt;
  return n;
}

double toDouble(std::string_view t) {
  double value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  static_cast<void>(end);
  if (error == std::errc::result_out_of_range) {
    // Past a double's range: infinite, or zero when the exponent is what is too small.
    const std::size_t e = t.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
    if (t.starts_with('-')) value = -value;
  }
  return value;
}

int sign(int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

int compareNumbers(const NumberText& a, const NumberText& b) {
  if (a.integer && b.integer) {
    const bool a_negative = a.negative && a.digits != "0";
    const bool b_negative = b.negative && b.digits != "0";
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    const int size = a.digits.size() != b.digits.size()
                         ? (a.digits.size() < b.digits.size() ? -1 : 1)
                         : sign(a.digits.compare(b.digits));
    return a_negative ? -size : size;
  }
  const double x = toDouble(a.text);
  const double y = toDouble(b.text);
  return x < y ? -1 : (x > y ? 1 : 0);
}

template <typename T>
int compareValues(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Whether a comparison that came out as `order` meets `op`.
bool meetsOrder(Op op, int order) {
  switch (op) {
    case Op::kEqual: return order == 0;
    case Op::kNotEqual: return order != 0;
    case Op::kLess: return order < 0;
    case Op::kLessEqual: return order <= 0;
    case Op::kGreater: return order > 0;
    case Op::kGreaterEqual: return order >= 0;
    case Op::kPresent:
    case Op::kContains:
    case Op::kMatches: break;
  }
  return false;
}

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

struct Term {
  Subject subject = Subject::kMember;
  Op op = Op::kPresent;
  std::string name;  // As the text writes it.
  std::vector<std::string> segments;
  std::string value;
  Severity level = Severity::kNone;     // A level term's value.
  std::optional<std::int64_t> instant;  // A time term's value, or an ordering term's.
  std::unique_ptr<pcre2_code, CodeFree> regex;
  // Views of the strings above, made once the expression is whole (the terms no longer move).
  std::vector<std::string_view> path;
  std::optional<NumberText> number;
};

enum class NodeKind : std::uint8_t { kTerm, kNot, kAnd, kOr };

// A term (its index in `terms`), a `not` (its operand's node), or an `and` or `or` of the
// `count` nodes listed in `children` from `first` on.
struct Node {
  NodeKind kind = NodeKind::kTerm;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Per thread: the compact JSON of the last nested value a term looked at.
struct CompactScratch {
  std::string compact;
};

// Per thread: what matching a regular expression needs, made when the first pattern runs.
struct MatchScratch {
  MatchScratch()
      : match(pcre2_match_data_create(1, nullptr)),
        jit_stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr)) {}
  ~MatchScratch() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_data_free(match);
  }
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;

  pcre2_match_data* match;
  // Compiled patterns run on it: the default, on the machine stack, is too small for patterns that
  // repeat a group over a few thousand characters. Null (when it could not be made) is that one.
  pcre2_jit_stack* jit_stack;
};

// The text = ~= ~~= look at: a string's text, a number's literal, the word of true, false and
// null, or the compact JSON of an object or array (in the thread's scratch).
std::string_view valueText(const JsonDocument& doc, const JsonNode& value) {
  switch (value.kind) {
    case JsonKind::kString:
    case JsonKind::kNumber: return doc.text(value);
    case JsonKind::kNull: return "null";
    case JsonKind::kFalse: return "false";
    case JsonKind::kTrue: return "true";
    case JsonKind::kArray:
    case JsonKind::kObject: break;
  }
  std::string& compact = hello::text::detail::ThreadScratch<CompactScratch>::get().compact;
  compact.clear();
  hello::console::appendCompactJson(compact, doc, value);
  return compact;
}

pcre2_jit_stack* threadJitStack(void* /*unused*/) {
  return hello::text::detail::ThreadScratch<MatchScratch>::get().jit_stack;
}

}  // namespace

struct WhereExpression::Program {
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() { pcre2_match_context_free(match_context); }

  std::vector<Node> nodes;
  std::vector<std::uint32_t> children;
  std::vector<Term> terms;
  std::uint32_t root = 0;
  pcre2_match_context* match_context = nullptr;  // With the limits; made for the first pattern.

  [[nodiscard]] bool holds(std::uint32_t node, const LogLine& line) const {
    const Node& n = nodes[node];
    switch (n.kind) {
      case NodeKind::kTerm: return meets(terms[n.first], line);
      case NodeKind::kNot: return !holds(n.first, line);
      case NodeKind::kAnd:
        for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
          if (!holds(children[i], line)) return false;
        }
        return true;
      case NodeKind::kOr:
        for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
          if (holds(children[i], line)) return true;
        }
        return false;
    }
    return false;
  }

  static const JsonNode* subjectOf(const Term& term, const LogLine& line) {
    switch (term.subject) {
      case Subject::kMember: return line.find(term.path);
      case Subject::kLevel: return line.part(PartName::kLevel);
      case Subject::kTime: return line.part(PartName::kTime);
      case Subject::kMessage: return line.part(PartName::kMessage);
      case Subject::kCaller: return line.part(PartName::kCaller);
    }
    return nullptr;
  }

  [[nodiscard]] bool meets(const Term& term, const LogLine& line) const {
    if (term.op == Op::kPresent) return subjectOf(term, line) != nullptr;
    const bool by_text = term.op == Op::kContains || term.op == Op::kMatches;
    if (term.subject == Subject::kLevel && !by_text) {
      const Severity level = line.level();
      if (level == Severity::kNone) return term.op == Op::kNotEqual;
      return meetsOrder(term.op,
                        compareValues(static_cast<int>(level), static_cast<int>(term.level)));
    }
    if (term.subject == Subject::kTime && !by_text) {
      const std::optional<std::int64_t> time = line.time();
      if (!time) return term.op == Op::kNotEqual;
      return meetsOrder(term.op, compareValues(*time, *term.instant));
    }
    const JsonNode* value = subjectOf(term, line);
    if (value == nullptr) return term.op == Op::kNotEqual;
    const JsonDocument& doc = *line.document();  // A line with a member has a document.
    switch (term.op) {
      case Op::kEqual: return equals(term, doc, *value);
      case Op::kNotEqual: return !equals(term, doc, *value);
      case Op::kContains: return valueText(doc, *value).find(term.value) != std::string_view::npos;
      case Op::kMatches: return matches(term, valueText(doc, *value));
      case Op::kPresent: break;
      case Op::kLess:
      case Op::kLessEqual:
      case Op::kGreater:
      case Op::kGreaterEqual: return inOrder(term, doc, *value);
    }
    return false;
  }

  static bool equals(const Term& term, const JsonDocument& doc, const JsonNode& value) {
    if (value.kind == JsonKind::kNumber) {
      if (!term.number) return false;
      const std::optional<NumberText> number = readNumber(doc.text(value));
      return number && compareNumbers(*number, *term.number) == 0;
    }
    return valueText(doc, value) == term.value;
  }

  static bool inOrder(const Term& term, const JsonDocument& doc, const JsonNode& value) {
    if (value.kind != JsonKind::kString && value.kind != JsonKind::kNumber) return false;
    const std::string_view text = doc.text(value);
    if (term.number) {
      const std::optional<NumberText> number = readNumber(text);
      return number && meetsOrder(term.op, compareNumbers(*number, *term.number));
    }
    if (value.kind != JsonKind::kString) return false;
    if (term.instant) {
      const std::optional<std::int64_t> instant = hello::console::readTimeText(text);
      return instant && meetsOrder(term.op, compareValues(*instant, *term.instant));
    }
    return meetsOrder(term.op, sign(text.compare(term.value)));
  }

  [[nodiscard]] bool matches(const Term& term, std::string_view text) const {
    MatchScratch& scratch = hello::text::detail::ThreadScratch<MatchScratch>::get();
    if (scratch.match == nullptr) return false;
    static constexpr char kEmpty[] = "";
    const auto* subject =
        reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : kEmpty);
    // A negative result is no match, or a limit reached: either way not met.
    return pcre2_match(term.regex.get(), subject, text.size(), 0, 0, scratch.match,
                       match_context) >= 0;
  }
};

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isControl(char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }

// Whether `c` may be in a bare word; a bare name also ends at a dot.
bool inWord(char c, bool name) {
  if (isSpace(c) || isControl(c)) return false;
  switch (c) {
    case '(':
    case ')':
    case '"':
    case '=':
    case '!':
    case '~':
    case '<':
    case '>': return false;
    case '.': return !name;
    default: return true;
  }
}

constexpr std::pair<std::string_view, Op> kOperators[] = {
    {"~~=", Op::kMatches},     {"~=", Op::kContains}, {"!=", Op::kNotEqual}, {"<=", Op::kLessEqual},
    {">=", Op::kGreaterEqual}, {"<", Op::kLess},      {">", Op::kGreater},   {"=", Op::kEqual},
};

class Parser {
 public:
  Parser(std::string_view text, std::int64_t now, WhereExpression::Program& program)
      : text_(text), now_(now), program_(program) {}

  // Compiles the whole text; the error when it is refused.
  std::optional<WhereError> run() {
    const std::optional<std::uint32_t> root = parseOr();
    if (root) {
      skipSpace();
      if (at_ < text_.size()) {
        fail(at_, text_[at_] == ')' ? "unmatched \")\"" : R"(expected "and", "or" or the end)");
      }
    }
    if (error_) return error_;
    program_.root = *root;
    for (Term& term : program_.terms) {
      term.path.assign(term.segments.begin(), term.segments.end());
      term.number = readNumber(term.value);
    }
    return std::nullopt;
  }

 private:
  void fail(std::size_t offset, std::string reason) {
    if (!error_) error_ = WhereError{offset, std::move(reason)};
  }
  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }
  [[nodiscard]] bool atEnd() const { return at_ >= text_.size(); }
  // The bare word at the current position, dots included, without taking it.
  [[nodiscard]] std::string_view peekWord() const {
    std::size_t end = at_;
    while (end < text_.size() && inWord(text_[end], false)) ++end;
    return text_.substr(at_, end - at_);
  }
  // Takes the keyword `word` when it stands next.
  bool takeKeyword(std::string_view word) {
    skipSpace();
    if (peekWord() != word) return false;
    at_ += word.size();
    return true;
  }
  bool enter(std::size_t offset) {
    if (++depth_ <= kMaxNesting) return true;
    fail(offset, "too deeply nested");
    return false;
  }

  std::uint32_t addNode(Node node) {
    program_.nodes.push_back(node);
    return static_cast<std::uint32_t>(program_.nodes.size() - 1);
  }
  // An `and` or `or` of `operands`, or the one operand.
  std::uint32_t addGroup(NodeKind kind, const std::vector<std::uint32_t>& operands) {
    if (operands.size() == 1) return operands[0];
    const auto first = static_cast<std::uint32_t>(program_.children.size());
    program_.children.insert(program_.children.end(), operands.begin(), operands.end());
    return addNode({kind, first, static_cast<std::uint32_t>(operands.size())});
  }

  std::optional<std::uint32_t> parseOr() {
    std::vector<std::uint32_t> operands;
    do {
      const std::optional<std::uint32_t> operand = parseAnd();
      if (!operand) return std::nullopt;
      operands.push_back(*operand);
    } while (takeKeyword("or"));
    return addGroup(NodeKind::kOr, operands);
  }

  std::optional<std::uint32_t> parseAnd() {
    std::vector<std::uint32_t> operands;
    do {
      const std::optional<std::uint32_t> operand = parseNot();
      if (!operand) return std::nullopt;
      operands.push_back(*operand);
    } while (takeKeyword("and"));
    return addGroup(NodeKind::kAnd, operands);
  }

  std::optional<std::uint32_t> parseNot() {
    skipSpace();
    const std::size_t start = at_;
    if (!takeKeyword("not")) return parsePrimary();
    if (!enter(start)) return std::nullopt;
    const std::optional<std::uint32_t> operand = parseNot();
    --depth_;
    if (!operand) return std::nullopt;
    return addNode({NodeKind::kNot, *operand, 1});
  }

  std::optional<std::uint32_t> parsePrimary() {
    skipSpace();
    if (atEnd() || text_[at_] != '(') return parseTerm();
    const std::size_t open = at_++;
    if (!enter(open)) return std::nullopt;
    const std::optional<std::uint32_t> inner = parseOr();
    --depth_;
    if (!inner) return std::nullopt;
    skipSpace();
    if (atEnd()) {
      fail(open, "unclosed \"(\"");
      return std::nullopt;
    }
    if (text_[at_] != ')') {
      fail(at_, "expected \"and\", \"or\" or \")\"");
      return std::nullopt;
    }
    ++at_;
    return inner;
  }

  // A JSON text in double quotes at the current position, taken; nothing (and the error) when
  // it is not one.
  std::optional<std::string> takeQuoted() {
    const std::size_t start = at_;
    JsonDocument doc;
    if (const std::error_code e = doc.parse(text_.substr(start))) {
      fail(start, e == JsonError::kUnexpectedEnd ? "unterminated JSON text" : e.message());
      return std::nullopt;
    }
    at_ += doc.end();
    return std::string(doc.text(doc.node(0)));
  }

  // An array or object at the current position, taken, as its compact JSON; nothing (and nothing
  // taken) when there is none, and the value is a bare word.
  std::optional<std::string> takeNested() {
    if (atEnd() || (text_[at_] != '[' && text_[at_] != '{')) return std::nullopt;
    JsonDocument doc;
    if (doc.parse(text_.substr(at_))) return std::nullopt;
    at_ += doc.end();
    std::string compact;
    hello::console::appendCompactJson(compact, doc, doc.node(0));
    return compact;
  }

  // Why the byte at the current position cannot start a name or a value.
  [[nodiscard]] std::string notStart(std::string_view expected) const {
    return !atEnd() && isControl(text_[at_]) ? std::string("unexpected character")
                                             : std::string(expected);
  }

  std::optional<std::uint32_t> parseTerm() {
    const std::size_t start = at_;
    Term term;
    bool quoted_name = false;
    while (true) {
      if (!atEnd() && text_[at_] == '"') {
        std::optional<std::string> segment = takeQuoted();
        if (!segment) return std::nullopt;
        term.segments.push_back(std::move(*segment));
        quoted_name = true;
      } else {
        std::size_t end = at_;
        while (end < text_.size() && inWord(text_[end], true)) ++end;
        if (end == at_) {
          if (!term.segments.empty() || (!atEnd() && text_[at_] == '.')) {
            fail(at_, "empty part in a dotted name");
          } else {
            fail(at_, notStart("expected a name"));
          }
          return std::nullopt;
        }
        term.segments.emplace_back(text_.substr(at_, end - at_));
        at_ = end;
      }
      if (atEnd() || text_[at_] != '.') break;
      ++at_;
    }
    term.name = text_.substr(start, at_ - start);
    if (term.segments.size() == 1 && !quoted_name) {
      const std::string& name = term.segments[0];
      if (name == "and" || name == "or") {
        fail(start, "expected a name, not \"" + name + "\"");
        return std::nullopt;
      }
      static constexpr std::pair<std::string_view, Subject> kParts[] = {
          {"level", Subject::kLevel},
          {"time", Subject::kTime},
          {"message", Subject::kMessage},
          {"caller", Subject::kCaller},
      };
      for (const auto& [part, subject] : kParts) {
        if (name == part) term.subject = subject;
      }
    }
    skipSpace();
    std::string_view op_text;
    for (const auto& [text, op] : kOperators) {
      if (text_.substr(at_).starts_with(text)) {
        op_text = text;
        term.op = op;
        break;
      }
    }
    if (op_text.empty() && !atEnd() && (text_[at_] == '!' || text_[at_] == '~')) {
      fail(at_, "unknown operator");
      return std::nullopt;
    }
    if (!op_text.empty()) {
      at_ += op_text.size();
      if (!takeValue(term, op_text)) return std::nullopt;
    }
    program_.terms.push_back(std::move(term));
    return addNode({NodeKind::kTerm, static_cast<std::uint32_t>(program_.terms.size() - 1), 0});
  }

  // The value after the operator `op_text`, read and checked for the term.
  bool takeValue(Term& term, std::string_view op_text) {
    skipSpace();
    const std::size_t start = at_;
    bool bare = false;  // The value's bytes are those of the text.
    if (!atEnd() && text_[at_] == '"') {
      std::optional<std::string> value = takeQuoted();
      if (!value) return false;
      term.value = std::move(*value);
    } else if (std::optional<std::string> nested = takeNested()) {
      term.value = std::move(*nested);
    } else {
      bare = true;
      const std::string_view word = peekWord();
      if (word.empty()) {
        fail(at_, notStart("expected a value after " + std::string(op_text)));
        return false;
      }
      term.value = word;
      at_ += word.size();
    }
    const bool by_text = term.op == Op::kContains || term.op == Op::kMatches;
    if (term.subject == Subject::kLevel && !by_text) {
      term.level =
          hello::logging::readLevelName(term.value, hello::logging::LevelNames::kAnyLogger);
      if (term.level == Severity::kNone) {
        fail(start, "not a level name");
        return false;
      }
    } else if (term.subject == Subject::kTime && !by_text) {
      term.instant = readTimeBound(term.value, now_);
      if (!term.instant) {
        fail(start, "not a time");
        return false;
      }
    } else if (term.op == Op::kLess || term.op == Op::kLessEqual || term.op == Op::kGreater ||
               term.op == Op::kGreaterEqual) {
      if (!readNumber(term.value)) term.instant = readTimeBound(term.value, now_);
    }
    if (term.op == Op::kMatches) return compile(term, start, bare);
    return true;
  }

  // Compiles a term's regular expression, which begins at `start` in the text. An error points
  // into a bare pattern; at the start of one in a JSON text or value, whose bytes are not the
  // pattern's.
  bool compile(Term& term, std::size_t start, bool bare) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(term.value.data()), term.value.size(),
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C, &error, &offset, nullptr);
    if (code == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      fail(bare ? start + std::min<std::size_t>(offset, term.value.size()) : start,
           "bad regular expression: " + std::string(reinterpret_cast<const char*>(message)));
      return false;
    }
    term.regex.reset(code);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // Without it (no JIT here) the interpreter runs.
    if (program_.match_context == nullptr) {
      program_.match_context = pcre2_match_context_create(nullptr);
      if (program_.match_context == nullptr) throw std::bad_alloc();
      pcre2_set_match_limit(program_.match_context, kMatchLimit);
      pcre2_set_depth_limit(program_.match_context, kDepthLimit);
      pcre2_set_heap_limit(program_.match_context, kHeapLimitKib);
      pcre2_jit_stack_assign(program_.match_context, &threadJitStack, nullptr);
    }
    return true;
  }

  std::string_view text_;
  std::int64_t now_;
  WhereExpression::Program& program_;
  std::size_t at_ = 0;
  int depth_ = 0;
  std::optional<WhereError> error_;
};

}  // namespace

WhereExpression::WhereExpression(std::unique_ptr<const Program> program)
    : program_(std::move(program)) {}
WhereExpression::WhereExpression(WhereExpression&&) noexcept = default;
WhereExpression& WhereExpression::operator=(WhereExpression&&) noexcept = default;
WhereExpression::~WhereExpression() = default;

bool WhereExpression::holds(const LogLine& line) const {
  return program_->holds(program_->root, line);
}

std::vector<WhereExpression::Name> WhereExpression::names() const {
  std::vector<Name> names;
  for (const Term& term : program_->terms) {
    Name& name = names.emplace_back(Name{.text = term.name, .part = {}, .path = term.path});
    switch (term.subject) {
      case Subject::kMember: break;
      case Subject::kLevel: name.part = PartName::kLevel; break;
      case Subject::kTime: name.part = PartName::kTime; break;
      case Subject::kMessage: name.part = PartName::kMessage; break;
      case Subject::kCaller: name.part = PartName::kCaller; break;
    }
  }
  return names;
}

WhereParse parseWhere(std::string_view text, std::int64_t now) {
  auto program = std::make_unique<WhereExpression::Program>();
  Parser parser(text, now, *program);
  if (std::optional<WhereError> error = parser.run()) return {std::nullopt, std::move(*error)};
  return {WhereExpression(std::move(program)), {}};
}

std::string whereDiagnostic(std::string_view option, std::string_view text,
                            const WhereError& error) {
  const std::size_t offset = std::min(error.offset, text.size());
  std::string before;
  hello::console::appendShownText(before, text.substr(0, offset));
  std::string out = "logview: ";
  out += option;
  out += ": ";
  out += error.reason;
  out += "\n  ";
  out += before;
  hello::console::appendShownText(out, text.substr(offset));
  out += "\n  ";
  // The caret under the fault: a column for each character shown before it, tabs kept.
  for (const char c : before) {
    if (c == '\t') {
      out.push_back('\t');
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      out.push_back(' ');
    }
  }
  out += "^\n";
  return out;
}

}  // namespace logview
