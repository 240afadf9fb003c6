/*
 * Checks typed command-line values at two levels. Tables of texts first go straight through the
 * parse functions, with durations also formatted and read back. Then a `Program` holding one
 * option of each kind is scanned from argument lists, and the exit status, diagnostic, usage,
 * consumed count and stored values are compared. The define calls return references to the option
 * values, so the result of a scan is read straight from `Program`'s members. Two custom kinds
 * derived from `OptionValue` go through the same scan and usage code as the built-in ones.
 */
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <hello/cmdline/options.h>
#include <hello/cmdline/values.h>

namespace {

using hello::cmdline::ValueError;
using std::chrono::nanoseconds;

// One row of a parse table. Rows that expect an error leave `value` out; it is then
// value-initialized and not compared.
template <typename T>
struct ValueCase {
  std::string_view text;
  ValueError error;
  T value{};
};

// Reads each case's text with `parse` into a cell that holds `initial` before: the outcome is the
// case's error, and a text that is accepted leaves the case's value in the cell.
template <typename T, std::size_t N>
void expectReads(const ValueCase<T> (&cases)[N], ValueError (*parse)(std::string_view, T&),
                 std::type_identity_t<T> initial) {
  for (const auto& c : cases) {
    // A fresh cell for each case, so a value left by the previous row cannot pass for this one's.
    // Callers pass an `initial` that no row expects: with 0 instead of -99, a parser that accepted
    // "0" but stored nothing would go unnoticed.
    T v = initial;
    EXPECT_EQ(parse(c.text, v), c.error) << c.text;
    if (c.error == ValueError::kNone) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ValuesTest, Integers) {
  // Malformed text is kParse, well-formed text that does not fit is kRange. The sign comes before
  // the base prefix, so "-0x10" reads as -16 but "0x-1" is malformed. "-0x8000000000000001" has a
  // magnitude of 2^63 + 1, one more than INT64_MIN allows.
  const ValueCase<std::int64_t> cases[] = {
      {"0", ValueError::kNone, 0},
      {"42", ValueError::kNone, 42},
      {"-42", ValueError::kNone, -42},
      {"+7", ValueError::kNone, 7},
      {"010", ValueError::kNone, 10},  // A leading 0 alone is decimal.
      {"0x1F", ValueError::kNone, 31},
      {"0XfF", ValueError::kNone, 255},
      {"-0x10", ValueError::kNone, -16},
      {"0o17", ValueError::kNone, 15},
      {"0B101", ValueError::kNone, 5},
      {"9223372036854775807", ValueError::kNone, INT64_MAX},
      {"-9223372036854775808", ValueError::kNone, INT64_MIN},
      {"9223372036854775808", ValueError::kRange},
      {"-0x8000000000000001", ValueError::kRange},
      {"99999999999999999999999", ValueError::kRange},
      {"", ValueError::kParse},
      {"-", ValueError::kParse},
      {"0x", ValueError::kParse},
      {"12abc", ValueError::kParse},
      {"1_000", ValueError::kParse},
      {"--1", ValueError::kParse},
      {"0x-1", ValueError::kParse},
      {" 1", ValueError::kParse},
      {"0b2", ValueError::kParse},
  };
  expectReads(cases, &hello::cmdline::parseInt, -99);
  // A plus sign is taken, but a minus is a parse error even for "-0", whose value would fit. The
  // range ends at 2^64 - 1, so the third row is one too large.
  const ValueCase<std::uint64_t> unsigned_cases[] = {
      {"18446744073709551615", ValueError::kNone, UINT64_MAX},
      {"+0xff", ValueError::kNone, 255},
      {"18446744073709551616", ValueError::kRange},
      {"-1", ValueError::kParse},
      {"-0", ValueError::kParse},
  };
  expectReads(unsigned_cases, &hello::cmdline::parseUint, 99);
}

TEST(ValuesTest, Floats) {
  // Too small and too large are treated differently: "1e-400" is accepted and becomes 0, while
  // "1e400" is out of range, although infinity is accepted when spelled out. The "0x" prefix that
  // integers take is malformed here.
  const ValueCase<double> cases[] = {
      {"1.5", ValueError::kNone, 1.5},        {"-2e3", ValueError::kNone, -2000},
      {"+.5", ValueError::kNone, 0.5},        {"1e-400", ValueError::kNone, 0},  // Nearest double.
      {"4e-324", ValueError::kNone, 5e-324},  {"INF", ValueError::kNone, HUGE_VAL},
      {"-inf", ValueError::kNone, -HUGE_VAL}, {"1e400", ValueError::kRange},
      {"-1e400", ValueError::kRange},         {"", ValueError::kParse},
      {"1.5x", ValueError::kParse},           {"+-1", ValueError::kParse},
      {"0x10", ValueError::kParse},
  };
  expectReads(cases, &hello::cmdline::parseFloat, -99);
  // NaN compares unequal even to itself, so it cannot be a table row checked with EXPECT_EQ.
  double v = 0;
  EXPECT_EQ(hello::cmdline::parseFloat("NaN", v), ValueError::kNone);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(hello::cmdline::formatFloat(0.1), "0.1");
  EXPECT_EQ(hello::cmdline::formatFloat(1e100), "1e+100");
}

TEST(ValuesTest, Durations) {
  // Only a plain "0" may lack a unit; "1" and "00" may not. Parts add up before the range is
  // judged: 2562047h47m is 9223372020 s, and another 16.854775808 s reaches the magnitude of
  // INT64_MIN exactly. A fraction is scaled by its unit and then cut: 0.1234567891234h is
  // 444444440844.24 ns, which gives 444444440844.
  const ValueCase<nanoseconds> cases[] = {
      {"0", ValueError::kNone, nanoseconds(0)},
      {"1.5s", ValueError::kNone, nanoseconds(1'500'000'000)},
      {"1h30m", ValueError::kNone, nanoseconds(5'400'000'000'000)},
      {"250ms", ValueError::kNone, nanoseconds(250'000'000)},
      {"-2m", ValueError::kNone, nanoseconds(-120'000'000'000)},
      {"1us2ns", ValueError::kNone, nanoseconds(1002)},
      {".5h", ValueError::kNone, nanoseconds(1'800'000'000'000)},
      {"1.0000000019s", ValueError::kNone, nanoseconds(1'000'000'001)},  // Below 1 ns dropped.
      {"0.1234567891234h", ValueError::kNone, nanoseconds(444'444'440'844)},
      {"9223372036.854775807s", ValueError::kNone, nanoseconds(INT64_MAX)},
      {"-9223372036.854775808s", ValueError::kNone, nanoseconds(INT64_MIN)},
      {"9223372036.854775808s", ValueError::kRange},
      // The edges in whole nanoseconds: the most negative value's magnitude is one past the
      // largest positive one.
      {"-9223372036854775808ns", ValueError::kNone, nanoseconds(INT64_MIN)},
      {"-9223372036854775809ns", ValueError::kRange},
      {"9223372036854775807ns", ValueError::kNone, nanoseconds(INT64_MAX)},
      {"9223372036854775808ns", ValueError::kRange},
      {"-92233720368547758080ns", ValueError::kRange},
      {"-2562047h47m16.854775808s", ValueError::kNone, nanoseconds(INT64_MIN)},
      {"-2562047h47m16.854775809s", ValueError::kRange},
      {"3000000h", ValueError::kRange},
      {"99999999999999999999999999ns", ValueError::kRange},
      {"", ValueError::kParse},
      {"1", ValueError::kParse},
      {"s", ValueError::kParse},
      {"1x", ValueError::kParse},
      {"1.s5", ValueError::kParse},
      {"1 s", ValueError::kParse},
      {"00", ValueError::kParse},
      {"1S", ValueError::kParse},
  };
  expectReads(cases, &hello::cmdline::parseDuration, nanoseconds(-99));
  // Parts that are zero are left out, so one hour and 1 ns has no minutes: "1h0.000000001s".
  // INT64_MIN is here because its magnitude does not fit in a signed 64-bit count, so a formatter
  // that simply negated it would overflow.
  for (const auto& [n, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0"},
           {5'400'000'000'000, "1h30m"},
           {1'500'000'000, "1.5s"},
           {250'000'000, "250ms"},
           {-120'000'000'000, "-2m"},
           {1500, "1.5us"},
           {3'600'000'000'001, "1h0.000000001s"},
           {INT64_MIN, "-2562047h47m16.854775808s"},
       }) {
    EXPECT_EQ(hello::cmdline::formatDuration(nanoseconds(n)), text);
    nanoseconds back(0);
    // The formatted text must read back to the same count, so no digit of a fraction may be lost.
    EXPECT_EQ(hello::cmdline::parseDuration(text, back), ValueError::kNone) << text;
    EXPECT_EQ(back.count(), n) << text;
  }
}

// A custom kind: one of a few names.
class Choice final : public hello::cmdline::OptionValue {
 public:
  // An unknown text is refused before anything changes, so the earlier value stays and
  // `occurrences` counts accepted texts only.
  ValueError set(std::string_view text) override {
    if (text != "json" && text != "console") return ValueError::kParse;
    value_ = text;
    ++occurrences;
    return ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return value_; }
  // Names the kind in diagnostics, as in `invalid format value "xml" for -format`, while
  // valueWord() below is what the usage prints after the option's name.
  [[nodiscard]] std::string_view kindWord() const override { return "format"; }
  [[nodiscard]] std::string_view valueWord() const override { return "json|console"; }
  int occurrences = 0;

 private:
  // The usage's "default json" comes from here, since defineOption() is given no separate default.
  std::string value_ = "json";
};

// `options` must stay declared above the references: members are initialized in declaration order,
// and each initializer below calls into the set. The constructor's body runs after them, so "v" is
// defined last.
struct Program {
  Program() { options.defineBoolOption("v", false, "verbose"); }
  hello::cmdline::CommandOptionSet options{"prog"};
  std::int64_t& port = options.defineIntOption("port", 80, "port to listen on");
  std::uint64_t& count = options.defineUintOption("count", 0, "how many");
  double& ratio = options.defineFloatOption("ratio", 0.5, "sampling ratio");
  nanoseconds& wait = options.defineDurationOption("wait", nanoseconds(5'400'000'000'000), "wait");
  std::string& name = options.defineTextOption("name", "a b", "who");
  Choice& format = options.defineOption("format", std::make_unique<Choice>(), "output format");
};

// Options are listed by name, not in the order of definition. The zero default of -count and the
// false of -v are not shown, and a text default is quoted. The one-letter switch keeps its help on
// its own line; the others put it on the next.
const std::string kUsage =
    "Usage of prog:\n"
    "  -count uint\n    \thow many\n"
    "  -format json|console\n    \toutput format (default json)\n"
    "  -name string\n    \twho (default \"a b\")\n"
    "  -port int\n    \tport to listen on (default 80)\n"
    "  -ratio float\n    \tsampling ratio (default 0.5)\n"
    "  -v\tverbose\n"
    "  -wait duration\n    \twait (default 1h30m)\n";

TEST(TypedOptionsTest, UsageShowsValueWordsAndDefaults) {
  Program p;
  EXPECT_EQ(p.options.usage(), kUsage);
  hello::cmdline::CommandOptionSet described("prog");
  described.defineIntOption("n", 0, "lines");
  // The header takes the place of the "Usage of prog:" line. It is given without a final newline,
  // which the usage adds before the first option.
  described.setUsageHeader("Usage: tool [OPTION...] [FILE...]\nShows files.");
  EXPECT_EQ(described.usage(),
            "Usage: tool [OPTION...] [FILE...]\nShows files.\n  -n int\n    \tlines\n");
}

// One argument list and its outcome. An empty `exit_status` means the scan succeeded, and only
// then is `consumed` compared, so failing rows leave it at 0.
struct FormCase {
  std::string name;
  std::vector<std::string_view> args;
  std::optional<int> exit_status;
  std::string output;  // The diagnostic line, before the usage.
  std::size_t consumed = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormCase.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormTest, GivesExactOutcome) {
  const FormCase& c = GetParam();
  // A new set for each case, so no value or error carries over from another.
  Program p;
  const hello::cmdline::ScanResult r = hello::cmdline::scanArguments(p.options, c.args);
  EXPECT_EQ(r.exit_status, c.exit_status);
  // A failed scan gives the diagnostic, a newline and the whole usage; a successful one gives no
  // output.
  EXPECT_EQ(r.output, c.exit_status ? c.output + "\n" + kUsage : "");
  if (!c.exit_status) {
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

// `consumed` counts the arguments the scan used up: "-port 8080 rest" gives 2 and leaves "rest",
// "-v false" gives 1 because a switch does not take the next argument, and "--" counts itself but
// not what follows. The row names become test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormTest,
    ::testing::ValuesIn(std::vector<FormCase>{
        {"Equals", {"-port=8080"}, {}, "", 1},
        {"TwoHyphensEquals", {"--port=8080"}, {}, "", 1},
        {"NextArgument", {"-port", "8080", "rest"}, {}, "", 2},
        {"NextArgumentEvenWithHyphen", {"--name", "-x"}, {}, "", 2},
        {"MissingValue", {"-port"}, 2, "option needs a value: -port"},
        {"BadInteger",
         {"-port=12abc"},
         2,
         R"(invalid integer value "12abc" for -port: parse error)"},
        {"IntegerOutOfRange",
         {"-port", "99999999999999999999"},
         2,
         R"(invalid integer value "99999999999999999999" for -port: value out of range)"},
        {"BadUnsigned",
         {"-count=-1"},
         2,
         R"(invalid unsigned integer value "-1" for -count: parse error)"},
        {"BadFloat",
         {"-ratio=1e400"},
         2,
         R"(invalid float value "1e400" for -ratio: value out of range)"},
        {"BadDuration", {"-wait=5"}, 2, R"(invalid duration value "5" for -wait: parse error)"},
        {"MinimumDuration", {"-wait=-9223372036854775808ns"}, {}, "", 1},
        {"DurationBelowMinimum",
         {"-wait=-9223372036854775809ns"},
         2,
         R"(invalid duration value "-9223372036854775809ns" for -wait: value out of range)"},
        {"BadCustom", {"-format=xml"}, 2, R"(invalid format value "xml" for -format: parse error)"},
        {"BooleanNeverTakesTheNext", {"-v", "false"}, {}, "", 1},
        {"DoubleDashEnds", {"--", "-port"}, {}, "", 1},
        {"EmptyTextValue", {"-name="}, {}, "", 1},
    }),
    [](const auto& p) { return p.param.name; });

TEST(TypedOptionsTest, LastWinsAndVisiting) {
  Program p;
  // Mixes one and two hyphens, and values after "=" with values in the next argument. Port goes
  // from 1 to 0x10, which is 16, and format from console back to json, two accepted texts.
  const std::vector<std::string_view> args = {"-port=1",     "--port",  "0x10",
                                              "-format",     "console", "-format=json",
                                              "-wait=250ms", "-name",   "x y"};
  ASSERT_FALSE(hello::cmdline::scanArguments(p.options, args).exit_status);
  EXPECT_EQ(p.port, 16);
  EXPECT_EQ(p.format.occurrences, 2);
  EXPECT_EQ(p.format.show(), "json");
  EXPECT_EQ(p.wait, nanoseconds(250'000'000));
  EXPECT_EQ(p.name, "x y");
  EXPECT_EQ(p.count, 0U);
  EXPECT_EQ(p.ratio, 0.5);
  // Sorted by name and each listed once, although port and format were given twice.
  EXPECT_EQ(p.options.setOptions(),
            (std::vector<std::string_view>{"format", "name", "port", "wait"}));
  std::vector<std::string> all;
  // Entries cover unset options too, with their current value formatted anew: "0x10" comes back as
  // "16".
  for (const auto& e : p.options.entries()) {
    all.push_back(std::string(e.name) + "=" + e.value + (e.set ? " set" : ""));
  }
  EXPECT_EQ(all,
            (std::vector<std::string>{"count=0", "format=json set", "name=x y set", "port=16 set",
                                      "ratio=0.5", "v=false", "wait=250ms set"}));
}

TEST(TypedOptionsTest, DefiningANameTwiceAcrossKindsIsReported) {
  hello::cmdline::CommandOptionSet options("prog");
  std::int64_t& port = options.defineIntOption("port", 1, "");
  // A second definition of the same kind returns the first cell, and its default of 2 is dropped.
  EXPECT_EQ(&options.defineIntOption("port", 2, ""), &port);
  options.defineTextOption("port", "", "");
  // The clash is recorded in the set for the program to ask about; the first definition keeps its
  // value.
  EXPECT_EQ(options.definitionError(), "option defined twice: -port");
  EXPECT_EQ(port, 1);
}

// A custom switch that keeps every text it is given, with a default the usage shows quoted.
class Tags final : public hello::cmdline::OptionValue {
 public:
  // Appends instead of replacing, so the default "a b" stays in front of whatever is given. "bad"
  // is refused before anything is appended.
  ValueError set(std::string_view text) override {
    if (text == "bad") return ValueError::kParse;
    tags_ += ',';
    tags_ += text;
    return ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return tags_; }
  [[nodiscard]] std::string_view kindWord() const override { return "tag"; }
  [[nodiscard]] std::string_view valueWord() const override { return "TAG"; }
  // As a switch the option needs no value, and the usage leaves out its value word "TAG".
  [[nodiscard]] bool isSwitch() const override { return true; }
  [[nodiscard]] bool quotesDefault() const override { return true; }

 private:
  std::string tags_ = "a b";
};

TEST(TypedOptionsTest, CustomKindMayBeASwitchWithAQuotedDefault) {
  hello::cmdline::CommandOptionSet options("prog");
  Tags& tags = options.defineOption("tag", std::make_unique<Tags>(), "tags");
  EXPECT_EQ(options.usage(), "Usage of prog:\n  -tag\n    \ttags (default \"a b\")\n");
  // "-tag" appends "true", "--tag=x" appends "x" and the second "-tag" appends "true" again. The
  // scan then stops at "y", with three arguments consumed.
  const std::vector<std::string_view> args = {"-tag", "--tag=x", "-tag", "y"};
  const hello::cmdline::ScanResult r = hello::cmdline::scanArguments(options, args);
  EXPECT_FALSE(r.exit_status);
  EXPECT_EQ(r.consumed, 3U);  // A switch alone is set with "true", never with the next argument.
  EXPECT_EQ(tags.show(), "a b,true,x,true");
  const std::vector<std::string_view> bad = {"-tag=bad"};
  const std::string diagnostic = R"(invalid tag value "bad" for -tag: parse error)";
  // The usage is taken from the same set after earlier scans, so this checks how the output is put
  // together, not which default it shows.
  EXPECT_EQ(hello::cmdline::scanArguments(options, bad).output,
            diagnostic + "\n" + options.usage());
}

}  // namespace
