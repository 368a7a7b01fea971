/*
 * Feeds byte streams to an EventStreamParser and compares what its callbacks hand out with
 * expected lists. parse() turns the onEvent and onRetry calls into one list of strings, so order,
 * type, data and id are checked in a single comparison. One table of streams is read twice, whole
 * and byte by byte, and random streams are cut at random places, because the result must not
 * depend on how a body is split. Further tests cover the repair of invalid UTF-8 and the size
 * limits, where feed() returns false and error() holds the reason.
 */
#include "client/core/event_stream_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace elvane {
namespace {

// One line per dispatched event: type|data|lastEventId, and "retry=N" for each
// accepted retry field, in the order they happened.
std::vector<std::string> parse(const std::vector<std::string>& pieces, std::string lastEventId = {}) {
  // Both callbacks write here by reference while feed() runs, so the list is complete once the
  // last piece has been fed.
  std::vector<std::string> seen;
  EventStreamParser parser(std::move(lastEventId));
  parser.onEvent = [&](const ServerSentEvent& e) {
    seen.push_back(e.type + "|" + e.data + "|" + e.lastEventId);
  };
  parser.onRetry = [&](std::chrono::milliseconds d) { seen.push_back("retry=" + std::to_string(d.count())); };
  for (const std::string& piece : pieces) parser.feed(piece);
  return seen;
}

struct ParseCase {
  const char* name;
  // A std::string rather than a C string, since one stream has a NUL byte in its middle and is
  // built with its length, 24 bytes.
  std::string stream;
  std::vector<std::string> expected;
};

const std::vector<ParseCase>& cases() {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // joined, "\xBF" and "data" would lose the d and the a to the escape. An empty expected list
  // means that nothing is dispatched. With two BOMs the second one becomes part of the field name,
  // which is then not "data" but an unknown field.
  static const std::vector<ParseCase> all = {
      {"simple message", "data: hello\n\n", {"message|hello|"}},
      {"named event", "event: change\ndata: {}\n\n", {"change|{}|"}},
      {"LF, CR and CRLF line ends",
       "data: a\r\rdata: b\r\n\r\ndata: c\n\n",
       {"message|a|", "message|b|", "message|c|"}},
      {"CRLF line ends keep the event's type", "event: change\r\ndata: x\r\n\r\n", {"change|x|"}},
      {"multi-line data joined by LF", "data: one\ndata: two\ndata\n\n", {"message|one\ntwo\n|"}},
      {"one leading space removed, not two", "data:  x\ndata:y\n\n", {"message| x\ny|"}},
      {"leading BOM skipped",
       "\xEF\xBB\xBF"
       "data: x\n\n",
       {"message|x|"}},
      {"a second BOM is not skipped",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "data: x\n\n",
       {}},
      {"comments ignored", ": keep-alive\n:\ndata: x\n\n", {"message|x|"}},
      {"unknown fields ignored", "foo: bar\nDATA: no\ndata: x\n\n", {"message|x|"}},
      {"event without data is not dispatched", "event: ready\n\ndata: x\n\n", {"message|x|"}},
      {"type does not leak into the next event", "event: a\n\ndata: x\n\n", {"message|x|"}},
      {"id is kept for later events", "id: 7\ndata: a\n\ndata: b\n\n", {"message|a|7", "message|b|7"}},
      {"id with NUL ignored", std::string("id: 1\n\nid: 2\0x\ndata: a\n\n", 24), {"message|a|1"}},
      {"empty id resets", "id: 1\ndata: a\n\nid\ndata: b\n\n", {"message|a|1", "message|b|"}},
      {"retry with digits", "retry: 1500\n", {"retry=1500"}},
      {"retry not all digits ignored", "retry: 15x\nretry: -1\nretry:\nretry: 1 \n", {}},
      {"field without colon has empty value", "data\ndata\n\n", {"message|\n|"}},
      {"incomplete event at the end is dropped", "data: a\n\ndata: b\n", {"message|a|"}},
      {"invalid UTF-8 replaced",
       "data: a\xFF"
       "b\n\n",
       {"message|a\xEF\xBF\xBD"
        "b|"}},
      {"event named with trailing space kept", "event: x \ndata: 1\n\n", {"x |1|"}},
  };
  return all;
}

TEST(EventStreamParserTest, ReadsTheStreamRules) {
  for (const ParseCase& c : cases()) {
    EXPECT_EQ(parse({c.stream}), c.expected) << "case: " << c.name;
  }
}

TEST(EventStreamParserTest, GivesTheSameEventsWhenFedByteByByte) {
  for (const ParseCase& c : cases()) {
    std::vector<std::string> bytes;
    // The pair (1, ch) builds a string of one character, so each BOM, CRLF and multi-byte
    // character is cut between its bytes.
    for (char ch : c.stream) bytes.emplace_back(1, ch);
    EXPECT_EQ(parse(bytes), c.expected) << "case: " << c.name;
  }
}

// Joined, the pieces read "data: a" CRLF CRLF "data: b" CR CR. The second and third pieces begin
// with the LF of a CR that already ended the line, and the last lone CR has to dispatch "b"
// although no further byte shows whether an LF follows.
TEST(EventStreamParserTest, CrAndLfInDifferentPiecesEndOneLine) {
  // One blank line would dispatch "a" only once; a CR and LF read as two line
  // ends would dispatch nothing extra but must not split "b" from its data.
  EXPECT_EQ(parse({"data: a\r", "\n\r", "\ndata: b\r", "\r"}),
            (std::vector<std::string>{"message|a|", "message|b|"}));
}

TEST(EventStreamParserTest, CarriesTheLastEventIdOfAnEarlierConnection) {
  // The id given at construction counts as the last one seen, so an event with no id field of its
  // own carries 41.
  EXPECT_EQ(parse({"data: a\n\n"}, "41"), std::vector<std::string>{"message|a|41"});
}

// One U+FFFD per maximal invalid prefix, as the standard UTF-8 decoder gives.
TEST(EventStreamParserTest, SanitizesInvalidUtf8) {
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  // E2 82 could still become a valid three-byte character, so the two bytes are one prefix and
  // give one replacement. E0 must be followed by A0 to BF, so in E0 80 80 the prefix ends after E0
  // and each 80 stands alone: three replacements. F4 allows no second byte above 8F, hence four
  // for F4 90 80 80.
  const Row rows[] = {
      {"valid two-byte", "ok \xC3\xA9", "ok \xC3\xA9"},
      {"valid four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"truncated at the end", "\xC3", r},
      {"truncated three-byte", "\xE2\x82", r},
      {"truncated before ASCII",
       "\xE2\x82"
       "A",
       r + "A"},
      {"surrogate: each byte", "\xED\xA0\x80", r + r + r},
      {"overlong three-byte: each byte", "\xE0\x80\x80", r + r + r},
      {"overlong two-byte lead", "\xC0\xAF", r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"invalid lead bytes", "\xFE\xFF", r + r},
  };
  for (const Row& row : rows) EXPECT_EQ(sanitizeUtf8(row.text), row.expected) << row.name;
}

}  // namespace
}  // namespace elvane

namespace elvane {
namespace {

// Streams made of the tokens that matter to the rules, cut at random places:
// however a body arrives, it must give the same events, and never crash.
TEST(EventStreamParserTest, RandomStreamsReadTheSameHoweverTheyAreCut) {
  const std::vector<std::string> tokens = {
      "data",   "event",   "id", "retry",        ":",    " ",    "\r",       "\n",
      "\r\n",   "x",       "12", "\xEF\xBB\xBF", "\xFF", "\xC3", "\xC3\xA9", std::string(1, '\0'),
      "change", "\xE2\x80"};
  // A fixed seed, with plain remainders instead of a library distribution, gives the same streams
  // on each run, so a round number in a failure message can be reproduced.
  std::mt19937 random(20261221);
  for (int round = 0; round < 400; ++round) {
    std::string stream;
    int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) stream += tokens[random() % tokens.size()];

    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < stream.size();) {
      // Cuts are 1 to 7 bytes long; substr shortens the last one. An empty stream gives no pieces,
      // which must equal one empty feed.
      std::size_t n = 1 + random() % 7;
      pieces.push_back(stream.substr(at, n));
      at += n;
    }
    std::vector<std::string> whole = parse({stream});
    EXPECT_EQ(parse(pieces), whole) << "round " << round;
    // Repairing text that is already valid changes nothing, so equality here shows that the parser
    // had repaired it.
    for (const std::string& line : whole) {
      EXPECT_EQ(sanitizeUtf8(line), line) << "round " << round << ": invalid UTF-8 handed over";
    }
  }
}

// A line or an event past its limit breaks the stream at once: what came before
// it is handed over, nothing after it is read, and the parser lets go of what
// it had buffered.
TEST(EventStreamParserTest, ALineOrAnEventPastItsLimitBreaksTheStream) {
  const std::size_t line = EventStreamParser::kMaxLineBytes;
  const std::size_t event = EventStreamParser::kMaxEventBytes;
  const std::string kLine = "the server sent a line longer than 256 KB";
  const std::string kEvent = "the server sent an event larger than 256 KB";
  // Data lines of 1 KB ("data: " and 1018 bytes), each adding 1019 bytes with its line feed.
  auto dataLines = [](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "data: " + std::string(1018, 'd') + "\n";
    return out;
  };
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::string error;  // empty: within the limits
    std::size_t events;
  };
  // The limit counts a line without its line feed: ":" and line - 1 characters just fit. For
  // events, taking 256 KB as 262144 bytes, 262144 / 1019 gives 257 lines or 261883 bytes, and one
  // more line makes 262902, past the limit although each line is short.
  const std::vector<Row> rows = {
      {"a line at the limit", {"data: x\n\n", ":" + std::string(line - 1, 'c') + "\n", "data: y\n\n"}, "", 2},
      {"a line one byte over", {"data: x\n\n", ":" + std::string(line, 'c') + "\n", "data: y\n\n"}, kLine, 1},
      {"an endless line in many pieces",
       {"data: x\n\ndata: ", std::string(line / 2, 'c'), std::string(line / 2, 'c'), "\n\n"},
       kLine,
       1},
      {"an event just within the limit", {dataLines(event / 1019), "\n", "data: y\n\n"}, "", 2},
      {"an event past the limit in short lines", {dataLines(event / 1019 + 1), "\n", "data: y\n\n"}, kEvent, 0},
  };
  for (const Row& row : rows) {
    EventStreamParser parser;
    std::size_t events = 0;
    parser.onEvent = [&](const ServerSentEvent& e) {
      ++events;
      EXPECT_LE(e.data.size(), event) << row.name;
    };
    bool within = true;
    // feed() stands on the left so that it runs for every piece; the other way round, && would
    // skip the pieces after the first failure.
    for (const std::string& piece : row.pieces) within = parser.feed(piece) && within;
    EXPECT_EQ(within, row.error.empty()) << row.name;
    EXPECT_EQ(parser.error(), row.error) << row.name;
    EXPECT_EQ(events, row.events) << row.name;
    if (row.error.empty()) continue;
    EXPECT_FALSE(parser.feed("data: later\n\n")) << row.name << ": read on after the break";
    EXPECT_EQ(events, row.events) << row.name;
  }
}

}  // namespace
}  // namespace elvane
