// Runs the built elvane-nl binary and reads what it prints.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/core/json.h"

namespace elvane {
namespace {

// What one run leaves behind. The status stays -1 when popen fails or the shell does not exit
// normally, so such a run cannot pass for one of the exit codes the tests expect (0, 2 and 64).
struct ToolRun {
  int status = -1;
  std::string out;
};

// Wraps an argument in single quotes, inside which sh expands nothing. A single quote in the
// argument closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// An empty argument becomes '' and so still reaches the tool as an argument.
std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs elvane-nl with the arguments (and standard input from a file when
// given); standard error is dropped.
ToolRun run(const std::vector<std::string>& args, const std::string* input = nullptr) {
  std::string command = shellQuoted(ELVANE_NL_BINARY);
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  std::string inputPath;
  if (input) {
    // The process id keeps test processes that run side by side from sharing a file. Within one
    // process the name repeats, which works because each run removes its file before it returns.
    inputPath = testing::TempDir() + "elvane_nl_batch_" + std::to_string(getpid()) + ".jsonl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it.
    std::ofstream(inputPath) << *input;
    command += " < " + shellQuoted(inputPath);
  } else {
    // Otherwise the tool would inherit the test's own standard input, and a command that reads it
    // could wait forever.
    command += " < /dev/null";
  }
  command += " 2>/dev/null";
  ToolRun result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  // The output is read until fread returns 0, before pclose; closing earlier would cut off a tool
  // that is still writing.
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
  const int status = pclose(pipe);
  // pclose has waited for the command to end, so nothing still reads the input file here.
  if (!inputPath.empty()) std::remove(inputPath.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Splits text at line breaks and leaves the breaks out. Empty lines in between are kept, but a
// final break adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // For a last line without a break, end is npos; the count is then larger than what is left,
    // and substr stops at the end of the text.
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Shared with the batch test, whose first request spells the same question in JSON and must get
// the same answer, so a change here has to be made there too.
const std::vector<std::string> kNextDaily = {"next",
                                             "--dtstart",
                                             R"({"dateTime":"2026-03-27T09:00:00+01:00"})",
                                             "--tz",
                                             "Europe/Berlin",
                                             "--from",
                                             "2026-03-28T12:00:00Z",
                                             "--rrule",
                                             "FREQ=DAILY"};

TEST(ElvaneNlToolTest, NextPrintsTheOccurrenceOrNull) {
  ToolRun r = run(kNextDaily);
  EXPECT_EQ(r.status, 0);
  // The occurrence of 28 March is at 08:00Z, already past at noon. The next is on the 29th, the
  // day Berlin moves to +02:00, so 09:00 local time is 07:00Z and no longer 08:00Z.
  EXPECT_EQ(r.out, "{\"start\":{\"dateTime\":\"2026-03-29T07:00:00.000Z\"}}\n");

  // With --inclusive an occurrence that falls exactly on --from counts, so the first day itself is
  // the answer.
  r = run({"next", "--dtstart", R"({"date":"2026-03-11"})", "--tz", "UTC", "--from", "2026-03-11T00:00:00Z",
           "--inclusive", "--rrule", "FREQ=DAILY"});
  EXPECT_EQ(r.out, "{\"start\":{\"date\":\"2026-03-11\"}}\n");

  // February has no 30th, so the rule never matches. Finding no occurrence is an answer, null with
  // status 0, and not an error.
  r = run({"next", "--dtstart", R"({"date":"2026-03-11"})", "--tz", "UTC", "--from", "2026-03-11T00:00:00Z",
           "--rrule", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "null\n");
}

// These command lines have the right form but hold a value the engine refuses. The error goes to
// standard output as JSON, and is compared parsed, so that spacing and the order of keys do not
// matter.
TEST(ElvaneNlToolTest, EngineErrorsPrintJsonAndExitTwo) {
  ToolRun r = run({"next", "--dtstart", R"({"date":"2026-03-11"})", "--tz", "Mars/Olympus", "--from",
                   "2026-03-11T00:00:00Z"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Json::parse(r.out), Json::parse(R"({"error":{"name":"EngineError","code":"invalid-zone",
                            "message":"Unknown IANA time zone: Mars/Olympus"}})"));

  r = run({"query", "--now", "tomorrow", "--tz", "UTC", "dentist"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Json::parse(r.out)["error"]["code"], "invalid-instant");
}

// Misuse of the command line has its own status, 64, and leaves standard output empty, which lets
// a caller tell it from the JSON errors with status 2.
TEST(ElvaneNlToolTest, BadUsageExitsSixtyFour) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"next", "--tz", "UTC", "--from", "2026-03-11T00:00:00Z"},  // no --dtstart
      {"query", "--now", "2026-03-11T09:00:00Z", "--tz", "UTC"},  // no TEXT
      {"query", "--now", "2026-03-11T09:00:00Z", "--tz", "UTC", "--calendars", "[oops", "x"},
      {"query", "--now", "2026-03-11T09:00:00Z", "--tz", "UTC", "--bogus", "x"},
      {"dates", "--ref", "2026-03-11 10:00", "today"},
      {"next", "--dtstart", "[]", "--tz", "UTC", "--from", "2026-03-11T00:00:00Z"},
      {"free-slots", "--events", "[]", "--from", "2026-03-11T00:00:00Z", "--to", "2026-03-12T00:00:00Z",
       "--minutes", "sixty", "--tz", "UTC"},
      {"batch", "extra"},
      {"dates", "--ref", "2026-03-11T10:00:00", "--tz", "UTC", "today"},  // dates takes no --tz
      {"query", "--now", "2026-03-11T09:00:00Z", "--tz"},               // --tz without its value
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ElvaneNlToolTest, DatesAndFreeSlotsPrintTheirLists) {
  ToolRun r = run({"dates", "--ref", "2026-03-11T10:00:00", "lunch", "tomorrow"});
  ASSERT_EQ(r.status, 0);
  const Json dates = Json::parse(r.out);
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0]["text"], "tomorrow");
  // The words arrive as two arguments, but the index counts in "lunch tomorrow" joined with one
  // blank: "lunch " takes 6 characters.
  EXPECT_EQ(dates[0]["index"], 6);
  // The text names the day, so it is certain; it says nothing of the hour, which is reported as
  // not certain below.
  EXPECT_EQ(dates[0]["start"]["day"], Json::parse(R"({"value":12,"certain":true})"));
  EXPECT_EQ(dates[0]["start"]["weekday"]["value"], 4);  // Thursday
  EXPECT_FALSE(dates[0]["start"]["hour"]["certain"].get<bool>());

  // The window leaves 08:00 to 12:00. The confirmed event takes 09:00 to 10:00 and the cancelled
  // one takes nothing, so 08:00 to 09:00 remains, just long enough for 60 minutes, and 10:00 to
  // 12:00 stays in one piece.
  r = run({"free-slots", "--events",
           R"([{"start_at":"2026-03-11T09:00:00Z","end_at":"2026-03-11T10:00:00Z","status":"confirmed"},
               {"start_at":"2026-03-11T10:30:00Z","end_at":"2026-03-11T11:00:00Z","status":"cancelled"}])",
           "--from", "2026-03-11T00:00:00Z", "--to", "2026-03-12T00:00:00Z", "--minutes", "60", "--tz", "UTC",
           "--window", "08:00-12:00"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Json::parse(r.out), Json::parse(R"([
      {"start":"2026-03-11T08:00:00.000Z","end":"2026-03-11T09:00:00.000Z"},
      {"start":"2026-03-11T10:00:00.000Z","end":"2026-03-11T12:00:00.000Z"}])"));
}

TEST(ElvaneNlToolTest, BatchAnswersEveryLineInOrderAndGoesOnAfterErrors) {
  // The literals join into one string. The breaks stand in ordinary literals because \n inside a
  // raw one would be two characters, a backslash and an n.
  const std::string input =
      R"({"cmd":"next","dtstart":{"dateTime":"2026-03-27T09:00:00+01:00"},"tz":"Europe/Berlin",)"
      R"("from":"2026-03-28T12:00:00Z","rrule":"FREQ=DAILY"})"
      "\n"
      "not json\n"
      R"({"cmd":"next","dtstart":{"date":"2026-03-11"},"tz":"Mars/Olympus","from":"2026-03-11T00:00:00Z"})"
      "\n"
      R"({"cmd":"launch"})"
      "\n"
      "\n"
      R"({"cmd":"query","now":"2026-03-11T09:00:00Z","tz":"UTC","text":"dentist"})"
      "\n"
      R"({"cmd":"next","dtstart":{"date":"2026-03-11"},"tz":"UTC","from":"2026-03-11T00:00:00Z",)"
      R"("inclusive":true,"rrule":"FREQ=WEEKLY;BYDAY=MO"})";  // no final line break
  ToolRun r = run({"batch"}, &input);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> answers = lines(r.out);
  // The checks below index into answers, so a wrong count has to end the test here.
  ASSERT_EQ(answers.size(), 7u) << r.out;
  EXPECT_EQ(answers[0] + "\n", run(kNextDaily).out);  // exactly what the single command prints
  EXPECT_EQ(Json::parse(answers[1])["error"]["name"], "UsageError");
  EXPECT_EQ(Json::parse(answers[2])["error"]["code"], "invalid-zone");
  EXPECT_EQ(Json::parse(answers[3])["error"]["name"], "UsageError");
  // This answers the blank line: it is not skipped but gets an error of its own, which keeps
  // answers and input lines in step.
  EXPECT_EQ(Json::parse(answers[4])["error"]["name"], "UsageError");
  EXPECT_EQ(answers[5] + "\n", run({"query", "--now", "2026-03-11T09:00:00Z", "--tz", "UTC", "dentist"}).out);
  // 11 March 2026 is a Wednesday, so even with inclusive set the start day does not match
  // BYDAY=MO, and the first Monday after it is the 16th.
  EXPECT_EQ(answers[6], R"({"start":{"date":"2026-03-16"}})");
}

// The request lines of data/dates_batch.jsonl (dates of every family, other
// commands, escapes, non-ASCII and broken text, lines that are no requests) and
// the answers the batch gave them before it had a fast path: still the same, byte
// for byte.
TEST(ElvaneNlBatchTest, AnswersAreTheRecordedAnswersByteForByte) {
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string requests = slurp(ELVANE_NL_TEST_DATA "/dates_batch.jsonl");
  const std::string recorded = slurp(ELVANE_NL_TEST_DATA "/dates_batch.expected.jsonl");
  // A file that cannot be opened reads as empty. Without this check, two missing files could agree
  // with an empty output and nothing would be tested.
  ASSERT_FALSE(requests.empty());
  ToolRun r = run({"batch"}, &requests);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> got = lines(r.out), want = lines(recorded);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "answer " << i + 1;
  // The loop above names the answer that differs; this also covers the final line break, which
  // lines() drops.
  EXPECT_EQ(r.out, recorded);
}

// A program that sends one request and waits gets its answer before it sends
// the next: answers are written whenever no further request is at hand.
TEST(ElvaneNlBatchTest, ARequestSentOnItsOwnIsAnsweredAtOnce) {
  // run() feeds its input from a file, which ends by itself. Here the input has to stay open while
  // the answer is awaited, hence two pipes and a fork.
  int toTool[2], fromTool[2];
  ASSERT_EQ(pipe(toTool), 0);
  ASSERT_EQ(pipe(fromTool), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(toTool[0], 0);
    dup2(fromTool[1], 1);
    // The child must not keep its copy of toTool[1]: with that write end open, the tool would
    // never see the end of its input.
    for (int fd : {toTool[0], toTool[1], fromTool[0], fromTool[1]}) close(fd);
    execl(ELVANE_NL_BINARY, ELVANE_NL_BINARY, "batch", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(127);
  }
  close(toTool[0]);
  // With this copy closed, a tool that dies makes read return 0, which fails the test at once.
  close(fromTool[1]);
  for (const char* text : {"friday", "tomorrow 3pm"}) {
    SCOPED_TRACE(text);
    const std::string request =
        std::string(R"({"cmd":"dates","ref":"2026-03-11T10:00:00","text":")") + text + "\"}\n";
    ASSERT_EQ(write(toTool[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    // A read may bring just part of a line, so the pieces are gathered until the line break
    // arrives.
    while (answer.find('\n') == std::string::npos) {
      pollfd ready{fromTool[0], POLLIN, 0};
      // poll returns 0 after 20 seconds, so an answer held back fails the test and does not hang
      // it.
      ASSERT_EQ(poll(&ready, 1, 20'000), 1) << "no answer while the tool waits for more";
      char buffer[4096];
      const ssize_t n = read(fromTool[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(Json::parse(answer)[0]["text"], text);
  }
  // The end of input is what lets the tool finish, so this must come before waitpid, which would
  // otherwise wait forever.
  close(toTool[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(fromTool[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace elvane
