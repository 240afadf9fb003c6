// logview on the lines of container logs (wrapped by the runtime or by the node), on logfmt lines,
// and with -raw, through the built program on pipes, files and a terminal.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"
#include "process.h"
#include "scratch.h"

namespace {

using testing_support::runLogview;
using testing_support::Stream;
using testing_support::TempFile;

const std::string kTime = "2026-12-21T16:53:02.945123456Z";  // 16:53:02.945 in UTC.

// `text` as the body of a JSON text: quotes, backslashes and controls escaped.
std::string jsonBody(const std::string& text) {
  // The result has no quotes around it, so that callers can set it inside a larger JSON text.
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[(c >> 4) & 0xF]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A line of the runtime's JSON-file form.
std::string wrapped(const std::string& log, const std::string& stream = "stdout",
                    const std::string& time = kTime) {
  // A line feed inside log is escaped into the body and ends the inner line; the one written here
  // ends the wrapper line. So wrapped("ab") is a piece that waits for more, while wrapped("ab\n")
  // completes a line. The stream and the time go in as they are and must need no escaping.
  return R"({"log":")" + jsonBody(log) + R"(","stream":")" + stream + R"(","time":")" + time +
         "\"}\n";
}

// A line of the node's form.
std::string node(const std::string& stream, char tag, const std::string& rest) {
  // Tag P marks a piece that goes on in a later line, F the last or sole piece. Unlike in
  // wrapped(), the end of the inner line is told by the tag, so rest holds no line feed of its
  // own.
  return kTime + " " + stream + " " + tag + " " + rest + "\n";
}

// The options follow -utc on the command line, and expected is the whole of standard output,
// compared byte for byte. The name is shown when a check fails.
struct ViewCase {
  std::string name;
  std::vector<std::string> options;
  std::string input;
  std::string expected;
};

// Runs each case through logview on a pipe, in UTC.
void expectViews(const std::vector<ViewCase>& cases) {
  for (const ViewCase& c : cases) {
    std::vector<std::string> args = {"-utc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Both -utc and TZ pin the zone, so the expected times do not depend on the machine. The
    // checks below do not stop the loop, so one failing case does not hide those after it.
    const auto r = runLogview(args, {.input = c.input, .env = {{"TZ", "UTC"}}});
    EXPECT_EQ(r.exit_status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

// A bare member, to be spliced into inner JSON lines. It differs from kTime so that a view tells
// which time was used: 10:00:00.000 is the inner line's, 16:53:02.945 the wrapper's.
const std::string kOwnTime = R"("time":"2026-12-21T10:00:00Z")";  // 10:00:00.000.

TEST(LogviewWrapTest, JsonFileLinesShowTheirInnerLine) {
  const std::string inner = R"({"level":"info",)" + kOwnTime + R"(,"message":"own"})";
  const std::string split = R"({"level":"error",)" + kOwnTime + R"(,"message":"joined"})";
  const std::string err = R"({"level":"warn",)" + kOwnTime + R"(,"message":"between"})";
  // A joined line over the limit: the wrapper lines fit it, the joined inner line does not.
  const std::string piece(60, 'p');
  // wrapped(piece) is 128 bytes before its line feed, 60 of text and 68 of wrapper. The piece with
  // the escape byte comes to 133 and the one with the line feed to 130, all under 150. Two joined
  // pieces make 120 bytes and still fit; the third brings them to 180.
  const std::string limit = "-max-line=150";
  expectViews({
      {"inner JSON with its own time", {}, wrapped(inner + "\n"), "10:00:00.000 INF own\n"},
      {"members in another order, with attrs",
       {},
       R"({"time":")" + kTime + R"(","stream":"stderr","attrs":{"tag":"a"},"log":")" +
           jsonBody(inner + "\n") + "\"}\r\n",
       "10:00:00.000 INF own\n"},
      {"pieces without their line feed are joined",
       {},
       wrapped(split.substr(0, 10)) + wrapped(split.substr(10, 20)) +
           wrapped(split.substr(30) + "\n"),
       "10:00:00.000 ERR joined\n"},
      {"each stream joins its own pieces",
       {},
       wrapped(split.substr(0, 30)) + wrapped(err + "\n", "stderr") +
           wrapped(split.substr(30) + "\n"),
       "10:00:00.000 WRN between\n10:00:00.000 ERR joined\n"},
      {"a piece whose line never ends shows at the end of the input",
       {},
       wrapped(split) + wrapped(err + "\n", "stderr"),
       "10:00:00.000 WRN between\n10:00:00.000 ERR joined\n"},
      {"a joined line over -max-line passes through escaped",
       {limit},
       wrapped(piece) + wrapped("\x1b" + piece.substr(1)) + wrapped(piece + "\n") + "after\n",
       piece + "\\x1b" + piece.substr(1) + piece + "\nafter\n"},
      {"... its console line ended by another line between its pieces",
       {limit},
       wrapped(piece) + wrapped(piece) + wrapped(piece) + err + "\n" + wrapped(piece + "\n"),
       piece + piece + piece + "\n10:00:00.000 WRN between\n" + piece + "\n"},
      {"not quite wrapper lines are lines of their own",
       {},
       wrapped("x\n").substr(0, wrapped("x\n").size() - 1) + " x\n" +
           R"({"log":"x\n","stream":"stdin","time":")" + kTime + R"(","message":"m"})" + "\n",
       wrapped("x\n").substr(0, wrapped("x\n").size() - 1) +
           " x\n16:53:02.945 ??? m log=\"x\\n\" stream=stdin\n"},
      {"inner JSON without a time: the wrapper's",
       {},
       wrapped(R"({"level":"warn","message":"outer"})"
               "\n"),
       "16:53:02.945 WRN outer\n"},
      {"inner plain text: the message of a line with the wrapper's time",
       {},
       wrapped("plain \x1b[2J text\n"),
       "16:53:02.945 ??? plain \\x1b[2J text\n"},
      {"under -level, plain inner lines go with the line before them",
       {"-level=error"},
       wrapped(split + "\n") + wrapped("  at frame 1\n") + wrapped(inner + "\n") +
           wrapped("  at frame 2\n"),
       "10:00:00.000 ERR joined\n      at frame 1\n"},
  });
}

// Plain text that a program prints on standard error after a log line (a raw stack trace) goes
// with that line, indented below it as a stack trace's lines are, whatever stream it is on; before
// the first log line of the input it is a line of its own with the wrapper's time.
TEST(LogviewWrapTest, PlainTextAfterALogLineGoesBelowIt) {
  const std::string error = R"({"level":"error",)" + kOwnTime + R"(,"message":"failed"})";
  const std::string info = R"({"level":"info",)" + kOwnTime + R"(,"message":"retried"})";
  const std::string trace =
      wrapped("Error: boom\r\n", "stderr") + wrapped("    at f (\x1b[2Ja.js:1)\n", "stderr");
  // Four spaces are added to each line's own indentation, so the frame, which has four already,
  // ends up with eight. The carriage return of the first line is gone, and the escape byte shows
  // as text.
  const std::string shown_trace = "    Error: boom\n        at f (\\x1b[2Ja.js:1)\n";
  // The order matters: "starting" has no log line before it, the trace follows the error from the
  // other stream, and "at g" follows the info line. Under -level=error the first and the last
  // therefore go, while the trace stays.
  const std::string log = wrapped("starting\n") + wrapped(error + "\n") + trace +
                          wrapped(info + "\n") + wrapped("  at g\n", "stderr");
  expectViews({
      {"below the line before it; before any, a line of its own",
       {},
       log,
       "16:53:02.945 ??? starting\n10:00:00.000 ERR failed\n" + shown_trace +
           "10:00:00.000 INF retried\n      at g\n"},
      {"kept with it under -level, and left out with it",
       {"-level=error"},
       log,
       "10:00:00.000 ERR failed\n" + shown_trace},
      {"after a line that is not wrapped, and in the node's form, split in pieces",
       {},
       error + "\n" + node("stderr", 'P', "Error: ") + node("stderr", 'F', "boom"),
       "10:00:00.000 ERR failed\n    Error: boom\n"},
      {"-raw keeps the wrapper lines",
       {"-raw", "-level=error"},
       log,
       wrapped(error + "\n") + trace},
  });
}

TEST(LogviewWrapTest, NodeLinesShowTheirInnerLine) {
  const std::string split = R"({"level":"info",)" + kOwnTime + R"(,"message":"k8s"})";
  const std::string other = R"({"level":"error",)" + kOwnTime + R"(,"message":"other"})";
  // The cuts at 12 and 24 bytes fall inside the JSON, so no piece parses by itself. A P line with
  // no F line after it is held until the input ends, hence its place after the later stdout line.
  // An unknown stream, a tag of two letters, a time without its T or a missing tag leaves a line
  // as it is.
  expectViews({
      {"F lines, and P pieces joined up to the F one",
       {},
       node("stdout", 'F', other) + node("stdout", 'P', split.substr(0, 12)) +
           node("stdout", 'P', split.substr(12, 12)) + node("stdout", 'F', split.substr(24)),
       "10:00:00.000 ERR other\n10:00:00.000 INF k8s\n"},
      {"a P line at the end of the input, after a line of the other stream",
       {},
       node("stderr", 'P', split) + node("stdout", 'F', other),
       "10:00:00.000 ERR other\n10:00:00.000 INF k8s\n"},
      {"malformed prefixes pass through",
       {},
       kTime + " stdin F x\n" + kTime + " stdout FP x\n" + "2026-12-21 16:53:02 stdout F x\n" +
           kTime + " stdout\n",
       kTime + " stdin F x\n" + kTime + " stdout FP x\n" + "2026-12-21 16:53:02 stdout F x\n" +
           kTime + " stdout\n"},
      {"plain text with the node's time",
       {},
       node("stdout", 'P', "plain ") + node("stdout", 'F', "text"),
       "16:53:02.945 ??? plain text\n"},
  });
}

TEST(LogviewWrapTest, LogfmtLinesRenderLikeJsonLines) {
  // Attributes come out sorted by key, so n moves ahead of path. The backslash and t in the raw
  // string become a real tab in the view. With no time key the view starts at the level. An
  // unwrapped detail line keeps its own indentation, without the four spaces that wrapped plain
  // text gets.
  expectViews({
      {"pairs with quoted values, escapes and numbers",
       {},
       R"(time=2026-12-21T10:00:00Z level=warn msg="disk \"/\" full\tnow" free=0.5 path=/var n="7")"
       "\n",
       "10:00:00.000 WRN disk \"/\" full\tnow free=0.5 n=7 path=/var\n"},
      {"no key of a part, a word without '=', a trailing garbage byte: passed through",
       {},
       "a=1 b=2\nmsg=hello world\nlevel=info msg=x \"\nlevel=info msg=x\x01\n",
       "a=1 b=2\nmsg=hello world\nlevel=info msg=x \"\nINF x\\x01\n"},
      {"under -level, lines that are not logfmt go with the line before them",
       {"-level=warn"},
       "level=error msg=a\n  detail a\nlevel=info msg=b\n  detail b\n",
       "ERR a\n  detail a\n"},
  });
}

// -raw writes the lines that pass as they were read.
TEST(LogviewWrapTest, RawWritesTheLinesThatPassAsRead) {
  const std::string error = R"({"level":"error","message":"e"})";
  const std::string split = R"({"level":"error","message":"joined"})";
  const std::string input = R"({"level":"info","message":"i"})"
                            "\n" +
                            error + "\r\n" + "  at frame\x1b[1m\n" + "level=warn msg=w\n" +
                            wrapped(split.substr(0, 9)) + wrapped(split.substr(9) + "\n") +
                            "\xff trailing\n" +
                            node("stdout", 'F', R"({"level":"debug","message":"d"})") +
                            "level=error msg=last";  // No line feed: written with one.
  const auto all = runLogview({"-raw"}, {.input = input});
  EXPECT_EQ(all.exit_status, 0);
  EXPECT_EQ(all.out, input + "\n");
  // The frame stays with the error before it, and the \xff line with the joined error before it;
  // the info, warn and debug lines go. The split line is judged as one, and both its wrapper lines
  // are written.
  const auto errors = runLogview({"-raw", "-level=error"}, {.input = input});
  EXPECT_EQ(errors.out, error + "\r\n" + "  at frame\x1b[1m\n" + wrapped(split.substr(0, 9)) +
                            wrapped(split.substr(9) + "\n") + "\xff trailing\n" +
                            "level=error msg=last\n");
  // On a terminal, nothing read reaches it raw.
  const auto shown =
      runLogview({"-raw", "-level=error"},
                 {.out = Stream::kTerminal, .input = input, .env = {{"PAGER", ""}}});  // Not paged.
  // The carriage return, the escape byte and the byte 0xff turn into visible text, while the line
  // feeds stay, so the lines are the same as in the output above.
  EXPECT_EQ(shown.out, error + "\\r\n" + "  at frame\\x1b[1m\n" + wrapped(split.substr(0, 9)) +
                           wrapped(split.substr(9) + "\n") + "\\xff trailing\n" +
                           "level=error msg=last\n");
}

// A container log of several MiB: whole and split wrapper lines of both forms and streams, logfmt
// lines and others, so that pieces of one line fall into different batches.
std::string containerLog(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    // Every third line is an error, and the padding runs from 0 to 299 bytes, so that some of
    // these lines exceed the -max-line=200 used below and others fit.
    const std::string json = R"({"level":")" + std::string(i % 3 == 0 ? "error" : "info") +
                             R"(","message":"m)" + n + R"(","pad":")" +
                             std::string(static_cast<std::size_t>(i % 300), 'x') + "\"}";
    switch (i % 7) {
      case 0: text += wrapped(json + "\n", i % 2 == 0 ? "stdout" : "stderr"); break;
      case 1:
        // The stderr line falls between two stdout pieces, so one stream's piece must be held
        // while the other's line is shown.
        text += wrapped(json.substr(0, 20)) + wrapped("plain " + n + "\n", "stderr") +
                wrapped(json.substr(20) + "\n");
        break;
      case 2:
        text += node("stderr", 'P', json.substr(0, 5)) + node("stderr", 'F', json.substr(5));
        break;
      case 3: text += "level=warn msg=\"lf " + n + "\"\n"; break;
      case 4: text += "  at frame " + n + "\n"; break;
      case 5: text += node("stdout", 'F', "text " + n); break;
      default: text += wrapped("  wrapped frame " + n + "\n"); break;
    }
  }
  // The last piece is never completed, so its output relies on what is still held when the input
  // ends.
  return text + node("stdout", 'P', "cut at the end");
}

TEST(LogviewWrapTest, ParallelOutputIsTheSingleThreadOutput) {
  const TempFile big(containerLog(100000));
  for (const std::vector<std::string>& extra : {std::vector<std::string>{},
                                                {"-level=error"},
                                                {"-raw"},
                                                {"-raw", "-level=warn"},
                                                {"-max-line=200"}}) {
    std::vector<std::string> one = {"-threads=1"};
    std::vector<std::string> many = {"-threads=7"};
    one.insert(one.end(), extra.begin(), extra.end());
    many.insert(many.end(), extra.begin(), extra.end());
    one.push_back(big.path());
    many.push_back(big.path());
    const auto sequential = runLogview(one);
    const auto parallel = runLogview(many);
    ASSERT_EQ(sequential.exit_status, 0);
    ASSERT_EQ(parallel.exit_status, 0);
    // Over 2097152 bytes must come out under each set of options, so two empty or cut outputs
    // cannot pass as equal.
    EXPECT_GT(sequential.out.size(), std::size_t{2} << 20);
    // Compared as a bool, so that a failure prints the last option and not megabytes of text.
    EXPECT_TRUE(parallel.out == sequential.out) << (extra.empty() ? "" : extra.back());
  }
}

}  // namespace
