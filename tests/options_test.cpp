/*
 * Checks how hello::cmdline turns arguments into option values, operands, diagnostics and usage
 * text. Most tests follow one path: build a CommandOptionSet, define options and keep the
 * references returned, scan a list of arguments, then read the new values through those
 * references. Two tables drive the scan tests, one for exact output and exit status, the other for
 * where options end and what a rejection reports. Further tests cover the usage layout, mistakes
 * in definitions, suggestions for mistyped names, and parseArguments, which ends the process on a
 * rejection where scanArguments returns a result.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <hello/cmdline/options.h>

namespace {

// Must match the program name and the one option that GivesExactOutcome defines; a change to
// either there has to be made here too. A default of false is not mentioned in the entry.
const std::string kUsage = "Usage of prog:\n  -debug\n    \tsets log level to debug\n";

// The value of debug is checked for rejected scans too: it is what the arguments before the error
// had set. An empty exit_status means that the scan was accepted and the program may go on.
struct ScanCase {
  std::string name;
  std::vector<std::string_view> args;
  bool debug;
  std::optional<int> exit_status;
  std::string output;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// What a rejected scan outputs: the diagnostic on a line of its own, then the usage. Help is the
// exception, with the usage alone.
std::string rejected(const std::string& line) { return line + "\n" + kUsage; }

// Names match by exact bytes, after one hyphen or two. A value must be joined with =, so in
// {"-debug", "false"} the option is true and "false" ends the scan. A bad value is quoted with its
// bytes escaped, so a tab shows as \t and 0xFF as \xff, while an unknown name is shown as its raw
// bytes. In ErrorAfterOption debug stays true, as it was set before the error; in FirstErrorStops
// the later -debug is not reached. Help ignores any value given to it.
const std::vector<ScanCase> kScanCases = {
    {"NoArguments", {}, false, {}, ""},
    {"OneHyphen", {"-debug"}, true, {}, ""},
    {"TwoHyphens", {"--debug"}, true, {}, ""},
    {"TrueTexts", {"-debug=0", "-debug=true", "-debug=0", "-debug=1"}, true, {}, ""},
    {"CapitalT", {"-debug=T"}, true, {}, ""},
    {"TwoHyphensTrue", {"--debug=TRUE"}, true, {}, ""},
    {"FalseTexts", {"-debug=false"}, false, {}, ""},
    {"FalseZero", {"-debug", "-debug=0"}, false, {}, ""},
    {"FalseCapitalF", {"-debug", "-debug=F"}, false, {}, ""},
    {"TwoHyphensFalse", {"-debug", "--debug=False"}, false, {}, ""},
    {"LastOccurrenceWinsFalse", {"-debug=true", "-debug=false"}, false, {}, ""},
    {"LastOccurrenceWinsTrue", {"-debug=false", "-debug"}, true, {}, ""},
    {"NextArgumentIsNeverTheValue", {"-debug", "false"}, true, {}, ""},
    {"PlainWordEndsScan", {"x", "-debug"}, false, {}, ""},
    {"BareNameEndsScan", {"debug", "-nope"}, false, {}, ""},
    {"EmptyArgumentEndsScan", {"", "-debug"}, false, {}, ""},
    {"LoneHyphenEndsScan", {"-", "-debug"}, false, {}, ""},
    {"DoubleHyphenEndsScan", {"--", "-debug"}, false, {}, ""},
    {"LeftoversIgnored", {"-debug", "--", "-nope", "junk"}, true, {}, ""},
    {"BadValueYes",
     {"-debug=yes"},
     false,
     2,
     rejected(R"(invalid boolean value "yes" for -debug: parse error)")},
    {"BadValueOn",
     {"-debug=on"},
     false,
     2,
     rejected(R"(invalid boolean value "on" for -debug: parse error)")},
    {"BadValueMixedCase",
     {"-debug=tRUE"},
     false,
     2,
     rejected(R"(invalid boolean value "tRUE" for -debug: parse error)")},
    {"BadValueTwo",
     {"-debug=2"},
     false,
     2,
     rejected(R"(invalid boolean value "2" for -debug: parse error)")},
    {"BadValueWithEquals",
     {"-debug=true=1"},
     false,
     2,
     rejected(R"(invalid boolean value "true=1" for -debug: parse error)")},
    {"BadValueEmpty",
     {"-debug="},
     false,
     2,
     rejected(R"(invalid boolean value "" for -debug: parse error)")},
    {"BadValueQuoted",
     {"--debug=a\tb\xFF\""},
     false,
     2,
     rejected(R"(invalid boolean value "a\tb\xff\"" for -debug: parse error)")},
    {"NameCaseMatters", {"-Debug"}, false, 2, rejected("flag provided but not defined: -Debug")},
    {"NoAbbreviation", {"-d"}, false, 2, rejected("flag provided but not defined: -d")},
    {"NoLongerName", {"-debugx"}, false, 2, rejected("flag provided but not defined: -debugx")},
    {"UnknownNameShownWithOneHyphen",
     {"--verbose=3"},
     false,
     2,
     rejected("flag provided but not defined: -verbose")},
    {"CapitalHIsUnknown", {"-H"}, false, 2, rejected("flag provided but not defined: -H")},
    {"CapitalHelpIsUnknown", {"-HELP"}, false, 2, rejected("flag provided but not defined: -HELP")},
    {"HelpShort", {"-h"}, false, 2, kUsage},
    {"HelpLong", {"-help"}, false, 2, kUsage},
    {"HelpTwoHyphens", {"--h"}, false, 2, kUsage},
    {"HelpLongTwoHyphens", {"--help"}, false, 2, kUsage},
    {"HelpWithValue", {"-help=false"}, false, 2, kUsage},
    {"HelpShortWithValue", {"-h=1"}, false, 2, kUsage},
    {"ThreeHyphens", {"---debug"}, false, 2, rejected("bad flag syntax: ---debug")},
    {"OnlyThreeHyphens", {"---"}, false, 2, rejected("bad flag syntax: ---")},
    {"EqualsFirst", {"-=1"}, false, 2, rejected("bad flag syntax: -=1")},
    {"TwoHyphensEqualsFirst", {"--=x"}, false, 2, rejected("bad flag syntax: --=x")},
    {"ErrorAfterOption", {"-debug", "-x"}, true, 2, rejected("flag provided but not defined: -x")},
    {"FirstErrorStops",
     {"-x", "-debug", "-y"},
     false,
     2,
     rejected("flag provided but not defined: -x")},
    {"RawBytesInName",
     {"-\xFF\x1B"},
     false,
     2,
     rejected("flag provided but not defined: -\xFF\x1B")},
};

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, GivesExactOutcome) {
  const ScanCase& c = GetParam();
  hello::cmdline::CommandOptionSet options("prog");
  // The reference is to the option's own cell, so it shows the scanned value afterwards without a
  // lookup.
  const bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
  const hello::cmdline::ScanResult result = hello::cmdline::scanArguments(options, c.args);
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(debug, c.debug);
}

// The case names become parts of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ScanTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& p) { return p.param.name; });

using hello::cmdline::ScanOutcome;

// Where the options end, by default and with options anywhere; the pieces of a rejection.
struct OperandCase {
  // The last three members have defaults that fit an accepted scan, so a row for one can stop
  // after its operands.
  std::string name;
  bool anywhere;
  std::vector<std::string_view> args;
  bool debug;
  std::string level;
  std::vector<std::string_view> operands;
  ScanOutcome outcome = ScanOutcome::kAccepted;
  // The name without hyphens or value: "nope" for --nope=1. It is empty for bad syntax and for
  // help, where no option is at fault.
  std::string_view option;  // At fault.
  std::string diagnostic;
};

void PrintTo(const OperandCase& c, std::ostream* os) { *os << c.name; }

// By default the first operand ends the options, and it and all after it are operands. With
// options anywhere, operands are collected in order and the scan goes on behind them. A text
// option takes the next argument whatever it looks like, so {"-level", "-debug", "a"} sets level
// to "-debug" and leaves debug false. The first -- ends the options and is dropped; a second one
// after it is an operand. A lone hyphen and an empty argument are operands in both modes.
const std::vector<OperandCase> kOperandCases = {
    {"DefaultEndsAtFirstOperand", false, {"a", "-debug"}, false, "", {"a", "-debug"}},
    {"DefaultAfterDoubleHyphen", false, {"-debug", "--", "-x"}, true, "", {"-x"}},
    {"DefaultLoneHyphenEnds", false, {"-", "-debug"}, false, "", {"-", "-debug"}},
    {"AnywhereAfterOperand", true, {"a", "-debug", "b"}, true, "", {"a", "b"}},
    {"AnywhereValueAfterOperand", true, {"a", "-level", "warn", "b"}, false, "warn", {"a", "b"}},
    {"AnywhereValueLooksLikeOption", true, {"-level", "-debug", "a"}, false, "-debug", {"a"}},
    {"AnywhereLoneHyphensAreOperands", true, {"-", "-debug", "-"}, true, "", {"-", "-"}},
    {"AnywhereEmptyIsOperand", true, {"", "-debug"}, true, "", {""}},
    {"AnywhereDoubleHyphenEnds",
     true,
     {"a", "--", "-debug", "-", "--"},
     false,
     "",
     {"a", "-debug", "-", "--"}},
    {"AnywhereUnknownAfterOperand",
     true,
     {"a", "--nope=1"},
     false,
     "",
     {"a"},
     ScanOutcome::kUnknownOption,
     "nope",
     "flag provided but not defined: -nope"},
    {"AnywhereMissingValue",
     true,
     {"a", "-level"},
     false,
     "",
     {"a"},
     ScanOutcome::kMissingValue,
     "level",
     "option needs a value: -level"},
    {"AnywhereBadValue",
     true,
     {"a", "-debug=yes"},
     false,
     "",
     {"a"},
     ScanOutcome::kBadValue,
     "debug",
     R"(invalid boolean value "yes" for -debug: parse error)"},
    {"AnywhereBadSyntax",
     true,
     {"a", "---debug"},
     false,
     "",
     {"a"},
     ScanOutcome::kBadSyntax,
     "",
     "bad flag syntax: ---debug"},
    {"AnywhereHelpAfterOperand", true, {"a", "-h", "-nope"}, false, "", {"a"}, ScanOutcome::kHelp},
    {"DefaultNeverSeesLaterOptions", false, {"a", "-nope"}, false, "", {"a", "-nope"}},
};

class OperandTest : public ::testing::TestWithParam<OperandCase> {};

TEST_P(OperandTest, OptionsEndWhereTheScanSays) {
  const OperandCase& c = GetParam();
  hello::cmdline::CommandOptionSet options("prog");
  const bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
  // A text option, unlike a boolean one, needs a value, which may be the next argument; the
  // tables' missing value cases rest on it. An empty level means that no value was stored.
  const std::string& level = options.defineTextOption("level", "", "a level");
  const hello::cmdline::ScanResult result =
      hello::cmdline::scanArguments(options, c.args, {.options_anywhere = c.anywhere});
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.option, c.option);
  EXPECT_EQ(result.diagnostic, c.diagnostic);
  EXPECT_EQ(debug, c.debug);
  EXPECT_EQ(level, c.level);
  if (c.outcome == ScanOutcome::kAccepted) {
    EXPECT_FALSE(result.exit_status);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.operands, c.operands);
    // Each argument is either consumed or an operand. For {"a", "-level", "warn", "b"} two are
    // consumed and two are operands, four in all. For {"-debug", "--", "-x"} the -- counts as
    // consumed, which gives two and one.
    EXPECT_EQ(result.consumed + result.operands.size(), c.args.size());
  } else {
    EXPECT_EQ(result.exit_status, 2);
    // An empty diagnostic stands for help here, whose output is the usage with no line before it.
    // Its exit status is 2 like that of a mistake.
    EXPECT_EQ(result.output,
              c.diagnostic.empty() ? options.usage() : c.diagnostic + "\n" + options.usage());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OperandTest, ::testing::ValuesIn(kOperandCases),
                         [](const auto& p) { return p.param.name; });

// Z sorts first because capitals come before small letters in byte order, and v comes before
// verbose as its beginning. A boolean option with a one-byte name has its text on the same line
// after a tab; a longer name puts it on the next line, behind four spaces and a tab, as are
// further lines of the text. The default is added when it is true.
TEST(UsageTest, ListsOptionsInByteOrderWithLayoutRules) {
  hello::cmdline::CommandOptionSet options("/bin/tool");
  options.defineBoolOption("verbose", true, "talk more\nand more");
  options.defineBoolOption("v", false, "short");
  options.defineBoolOption("Z", false, "capital first");
  EXPECT_EQ(options.usage(),
            "Usage of /bin/tool:\n"
            "  -Z\tcapital first\n"
            "  -v\tshort\n"
            "  -verbose\n    \ttalk more\n    \tand more (default true)\n");
}

TEST(ParseArgumentsTest, ReturnsWhenAccepted) {
  hello::cmdline::CommandOptionSet options("prog");
  const bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
  const std::vector<std::string_view> args = {"--debug", "-debug=0", "file", "-x"};
  // The second argument turns debug off again and "file" ends the options, so -x is returned and
  // not rejected as unknown.
  const auto rest = hello::cmdline::parseArguments(options, args);
  EXPECT_FALSE(debug);
  // Copied into a vector so that it can be compared with one.
  EXPECT_EQ(std::vector<std::string_view>(rest.begin(), rest.end()),
            (std::vector<std::string_view>{"file", "-x"}));
  const std::vector<std::string_view> ended = {"-debug", "--", "-x"};
  // The -- is dropped from the rest, which leaves -x alone.
  EXPECT_EQ(hello::cmdline::parseArguments(options, ended).size(), 1U);
}

// Mistakes in the definitions are kept and reported by every scan, in every build.
TEST(DefinitionErrorTest, EveryScanReportsTheFirstMistake) {
  struct Case {
    std::string_view name;
    std::string error;
  };
  // A name must not be empty, begin with a hyphen or hold an = or a zero byte. The last row gives
  // its length because a view made from the literal alone would end at the zero byte and be the
  // valid name "a".
  const Case cases[] = {
      {"debug", "option defined twice: -debug"},
      {"", R"(bad option name: "")"},
      {"-x", R"(bad option name: "-x")"},
      {"a=b", R"(bad option name: "a=b")"},
      {std::string_view("a\0b", 3), R"(bad option name: "a\x00b")"},
  };
  for (const Case& c : cases) {
    hello::cmdline::CommandOptionSet options("prog");
    // Defined first and without fault, so the row named "debug" is the one that defines an option
    // twice.
    bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
    // A faulty definition still returns a usable reference, so the mistake comes to light in the
    // scan and not here.
    bool& second = options.defineBoolOption(c.name, true, "x");
    options.defineBoolOption("later", false, "a later mistake is not the one reported");
    // This is a second mistake in each row; the error kept must still be the first.
    options.defineBoolOption("later", false, "");
    EXPECT_EQ(options.definitionError(), c.error);
    if (c.name == "debug") {
      EXPECT_EQ(&second, &debug);  // The first definition's cell.
    }
    // Even an empty list of arguments is rejected, so a wrong definition shows on any run of the
    // program.
    const hello::cmdline::ScanResult result = hello::cmdline::scanArguments(options, {});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, c.error + "\n" + options.usage()) << c.error;
    EXPECT_EQ(result.outcome, hello::cmdline::ScanOutcome::kDefinitionError);
    EXPECT_EQ(result.diagnostic, c.error);
  }
}

TEST(ParseArgumentsDeathTest, RejectionWritesAndExitsWithTwo) {
  hello::cmdline::CommandOptionSet options("prog");
  options.defineBoolOption("debug", false, "sets log level to debug");
  const std::vector<std::string_view> args = {"-nope"};
  // The call ends the process, so it runs in a child. The pattern is matched against the child's
  // standard error and also covers the first line of the usage, which shows that both parts are
  // written there.
  EXPECT_EXIT(hello::cmdline::parseArguments(options, args), ::testing::ExitedWithCode(2),
              "^flag provided but not defined: -nope\nUsage of prog:\n");
}

}  // namespace

namespace {

// Six texts for each value. Other spellings, such as tRUE, yes and 2, are among the rejected ones
// in kScanCases.
TEST(ScanTest, AcceptsExactlyTheTwelveBooleanTexts) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{{"1", true},
                                                                                {"t", true},
                                                                                {"T", true},
                                                                                {"TRUE", true},
                                                                                {"true", true},
                                                                                {"True", true},
                                                                                {"0", false},
                                                                                {"f", false},
                                                                                {"F", false},
                                                                                {"FALSE", false},
                                                                                {"false", false},
                                                                                {"False", false}}) {
    hello::cmdline::CommandOptionSet options("prog");
    bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
    // Starts from the opposite value, so that the scan itself must store the result: for "0" debug
    // is true beforehand and has to become false. Without this, the six false texts would pass on
    // the default alone.
    debug = !expected;
    // Kept in a named string because args holds a view of it, which would dangle if the text were
    // a temporary.
    const std::string arg = "-debug=" + text;
    const std::vector<std::string_view> args = {arg};
    EXPECT_FALSE(hello::cmdline::scanArguments(options, args).exit_status) << text;
    EXPECT_EQ(debug, expected) << text;
  }
}

}  // namespace

namespace {

// One entry has the same layout as in the full usage. A text option adds the word string after its
// name and shows its default in quotes. A name that is not defined gives an empty text.
TEST(UsageTest, OneOptionsEntryAsTheUsageShowsIt) {
  hello::cmdline::CommandOptionSet options("prog");
  options.defineBoolOption("v", false, "short");
  options.defineTextOption("name", "a b", "the name\nto use");
  EXPECT_EQ(options.usageOf("name"),
            "  -name string\n    \tthe name\n    \tto use (default \"a b\")\n");
  EXPECT_EQ(options.usageOf("v"), "  -v\tshort\n");
  EXPECT_EQ(options.usageOf("nope"), "");
}

TEST(CloseNamesTest, PrefixesCaseAndSmallSlips) {
  hello::cmdline::CommandOptionSet options("prog");
  // The names are chosen to share beginnings and to differ in length, as both affect what counts
  // as close. The kind of option plays no part.
  for (const std::string_view name :
       {"color", "f", "fields", "inline-stacks", "level", "names", "since", "sort", "version"}) {
    options.defineBoolOption(name, false, "");
  }
  // A slip is a byte added, dropped or changed, or two neighbours swapped. One is allowed in
  // "lvel", while "lvl" is two away from "level" and too short for that. "inlinestack" lacks the
  // hyphen and the last s, two slips, and still matches. Names of one or two bytes get no slips,
  // or "x" and "fo" would both match "f". Several matches come in name order, and an empty text
  // matches nothing although every name begins with it.
  for (const auto& [given, close] :
       std::vector<std::pair<std::string_view, std::vector<std::string_view>>>{
           {"lvel", {"level"}},                 // A letter dropped.
           {"colour", {"color"}},               // One added.
           {"verison", {"version"}},            // Two swapped.
           {"lebel", {"level"}},                // One changed.
           {"LEVEL", {"level"}},                // Case.
           {"F", {"f"}},                        // Case, in a short name.
           {"s", {"since", "sort"}},            // The beginning of names.
           {"inline", {"inline-stacks"}},       // The beginning of a long name.
           {"inlinestack", {"inline-stacks"}},  // Two slips in a long name.
           {"sicne", {"since"}},                // A swap in a short name.
           {"x", {}},                           // One byte: only case or a beginning.
           {"fo", {}},                          // Two bytes: the same.
           {"lvl", {}},                         // Two slips in a short name.
           {"", {}},                            // Nothing is close to nothing.
       }) {
    EXPECT_EQ(options.closeNames(given), close) << given;
  }
}

}  // namespace
