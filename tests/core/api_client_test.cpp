/*
 * Runs the HTTP API client against a loopback server and checks both directions: what a call puts
 * on the wire, and how an answer turns into data, a refusal or a failure message. Tests with a
 * network call share a fixture in which an event loop has to be driven until the callback fires,
 * after which the requests the server recorded are inspected. The remaining tests call the URL
 * encoding and error message functions directly, without a server. Table rows carry a name that is
 * printed on failure, so a broken case can be found without counting rows.
 */
#include "client/core/api_client.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

using testing::LoopbackServer;

// Gives each test a fresh server, loop and HTTP client. A test builds its own ApiClient on top,
// because base URL and token differ between tests, then passes a call to wait() and reads the
// outcome from the response or from the server's record.
class ApiClientTest : public ::testing::Test {
 protected:
  // Runs a call to completion and returns what it answered.
  ApiResponse wait(const std::function<RequestHandle(ApiCallback)>& call) {
    // Stays empty until the callback runs, which lets the loop tell "not answered yet" from an
    // answer that failed.
    std::optional<ApiResponse> answer;
    // The returned handle is dropped here and the answer is still expected, so letting go of a
    // handle must not cancel the call.
    call([&](const ApiResponse& r) { answer = r; });
    EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
    // With no answer the expectation above has already failed the test; the default response keeps
    // the caller running instead of throwing on an empty optional.
    return answer.value_or(ApiResponse{});
  }

  // Declaration order matters: http is built from loop, so loop has to come first, and members are
  // destroyed in reverse, which takes http down before the loop and the server it uses.
  LoopbackServer server;
  TestLoop loop;
  HttpClient http{loop};
};

// Every endpoint as it reaches the server: method, target exactly as sent on
// the wire, whether it carries an Idempotency-Key, and the body (nullptr: none
// at all, and no Content-Type either).
TEST_F(ApiClientTest, BuildsEveryEndpointAsTheServerReceivesIt) {
  ApiClient api(http, server.baseUrl(), "tok");
  // Differs from api by one trailing slash. Its row expects the same target, /v1/me, so the slash
  // must be absorbed rather than sent as //v1/me.
  ApiClient slashed(http, server.baseUrl() + "/", "tok");
  struct Row {
    const char* name;
    // Takes just the callback, so calls with different arguments fit one table. The two sync rows
    // wrap it, since getSync answers with a SyncAnswer whose response is passed on.
    std::function<RequestHandle(ApiCallback)> call;
    const char* method;
    const char* target;
    bool key;
    const char* body;
  };
  // Shared by the rows that create and test a rule. The lambdas capture it by reference, so it
  // must outlive the loop over the rows.
  const Json rule = {{"name", "Trip"}, {"active", true}};
  const Row rows[] = {
      {"me", [&](ApiCallback d) { return api.getMe(d); }, "GET", "/v1/me", false, nullptr},
      {"base URL with one trailing slash", [&](ApiCallback d) { return slashed.getMe(d); }, "GET", "/v1/me",
       false, nullptr},
      {"quiet hours",
       [&](ApiCallback d) {
         // The caller passes the bare start and end; patchMe wraps them in quiet_hours. Passing
         // nullptr, as the next row does, sends an explicit null in that wrapper.
         return api.patchMe(Json{{"start", "22:00"}, {"end", "07:00"}}, d);
       },
       "PATCH", "/v1/me", true, R"({"quiet_hours":{"start":"22:00","end":"07:00"}})"},
      {"quiet hours off", [&](ApiCallback d) { return api.patchMe(nullptr, d); }, "PATCH", "/v1/me", true,
       R"({"quiet_hours":null})"},
      {"first sync has no since at all",
       [&](ApiCallback d) { return api.getSync(std::nullopt, [d](SyncAnswer& a) { d(a.response); }); }, "GET",
       "/v1/sync?limit=500", false, nullptr},
      {"sync with a cursor",
       [&](ApiCallback d) { return api.getSync("c 1/2+3", [d](SyncAnswer& a) { d(a.response); }); }, "GET",
       "/v1/sync?since=c%201%2F2%2B3&limit=500", false, nullptr},
      {"events for two calendars repeat the key",
       [&](ApiCallback d) {
         // Each calendar id becomes its own calendar_id pair, in the order given, and the colons
         // in the times are sent as %3A.
         return api.listEvents("2026-03-04T00:00:00.000Z", "2026-03-18T00:00:00.000Z", {"cal 1", "c2"}, d);
       },
       "GET",
       "/v1/events?start=2026-03-04T00%3A00%3A00.000Z&end=2026-03-18T00%3A00%3A00.000Z&calendar_id=cal%201&"
       "calendar_id=c2",
       false, nullptr},
      {"events for no calendar have no calendar_id",
       [&](ApiCallback d) { return api.listEvents("a", "b", {}, d); }, "GET", "/v1/events?start=a&end=b",
       false, nullptr},
      {"placeholder encoded as a URI component",
       [&](ApiCallback d) { return api.getEvent("a b/\xC3\xBC!*'()~-_.", d); }, "GET",
       "/v1/events/a%20b%2F%C3%BC!*'()~-_.", false, nullptr},
      {"an id of two dots stays in its segment", [&](ApiCallback d) { return api.getEvent("..", d); }, "GET",
       "/v1/events/%2E%2E", false, nullptr},
      {"an id of one dot stays in its segment", [&](ApiCallback d) { return api.deleteAccount(".", d); },
       "DELETE", "/v1/accounts/%2E", false, nullptr},
      {"event edit carries its scope",
       [&](ApiCallback d) {
         // The scope travels in the query while the body holds nothing but the changed fields.
         return api.patchEvent("e1", "following", Json{{"title", "x"}}, d);
       },
       "PATCH", "/v1/events/e1?scope=following", true, R"({"title":"x"})"},
      {"event delete carries its scope", [&](ApiCallback d) { return api.deleteEvent("e1", "all", d); },
       "DELETE", "/v1/events/e1?scope=all", false, nullptr},
      {"overlay notes", [&](ApiCallback d) { return api.patchEventOverlay("e1", "n", d); }, "PATCH",
       "/v1/events/e1/overlay", true, R"({"notes":"n"})"},
      {"task creation",
       [&](ApiCallback d) {
         // The expected body has title before id, the order written here, so the JSON must keep
         // insertion order and not sort its members.
         return api.createTask(Json{{"title", "Pack"}, {"id", "t1"}}, d);
       },
       "POST", "/v1/tasks", true, R"({"title":"Pack","id":"t1"})"},
      {"task completion", [&](ApiCallback d) { return api.completeTask("t/1", d); }, "POST",
       "/v1/tasks/t%2F1/complete", true, nullptr},
      {"calendar patch",
       [&](ApiCallback d) {
         return api.patchCalendar("c1", Json{{"writable", false}}, d);
       },
       "PATCH", "/v1/calendars/c1", true, R"({"writable":false})"},
      {"default write target", [&](ApiCallback d) { return api.setDefaultWriteTarget("c1", d); }, "POST",
       "/v1/calendars/c1/default-write-target", true, nullptr},
      {"dependency creation",
       [&](ApiCallback d) {
         return api.createDependency(Json{{"id", "d1"}, {"lead_time", "P7D"}}, d);
       },
       "POST", "/v1/dependencies", true, R"({"id":"d1","lead_time":"P7D"})"},
      {"dependency dismissal",
       [&](ApiCallback d) {
         return api.patchDependency("d1", Json{{"state", "dismissed"}}, d);
       },
       "PATCH", "/v1/dependencies/d1", true, R"({"state":"dismissed"})"},
      {"rule creation", [&](ApiCallback d) { return api.createTriggerRule(rule, d); }, "POST",
       "/v1/trigger-rules", true, R"({"name":"Trip","active":true})"},
      {"rule switch",
       [&](ApiCallback d) {
         return api.patchTriggerRule("r1", Json{{"active", false}}, d);
       },
       "PATCH", "/v1/trigger-rules/r1", true, R"({"active":false})"},
      {"rule delete", [&](ApiCallback d) { return api.deleteTriggerRule("r1", d); }, "DELETE",
       "/v1/trigger-rules/r1", false, nullptr},
      {"rule test", [&](ApiCallback d) { return api.testTriggerRule(rule, d); }, "POST",
       "/v1/trigger-rules/test", true, R"({"name":"Trip","active":true})"},
      {"accounts", [&](ApiCallback d) { return api.listAccounts(d); }, "GET", "/v1/accounts", false, nullptr},
      {"account connection",
       [&](ApiCallback d) {
         return api.connectAccount(Json{{"provider", "ics"}, {"url", "u"}}, d);
       },
       "POST", "/v1/accounts/connect", true, R"({"provider":"ics","url":"u"})"},
      {"account sync", [&](ApiCallback d) { return api.syncAccount("a1", d); }, "POST",
       "/v1/accounts/a1/sync", true, nullptr},
      {"account delete", [&](ApiCallback d) { return api.deleteAccount("a1", d); }, "DELETE",
       "/v1/accounts/a1", false, nullptr},
      {"writes", [&](ApiCallback d) { return api.listWrites(d); }, "GET", "/v1/writes", false, nullptr},
      {"write retry", [&](ApiCallback d) { return api.retryWrite("w1", d); }, "POST", "/v1/writes/w1/retry",
       true, nullptr},
      {"write cancel", [&](ApiCallback d) { return api.cancelWrite("w1", d); }, "POST",
       "/v1/writes/w1/cancel", true, nullptr},
      {"notification settings", [&](ApiCallback d) { return api.getNotificationSettings(d); }, "GET",
       "/v1/notification-settings", false, nullptr},
      {"notification settings saved",
       [&](ApiCallback d) {
         // A null member of a body is sent as null, unlike a null query value, which is left out.
         return api.patchNotificationSettings(Json{{"ntfy", nullptr}, {"digest", {{"enabled", true}}}}, d);
       },
       "PATCH", "/v1/notification-settings", true, R"({"ntfy":null,"digest":{"enabled":true}})"},
      {"search text and limit", [&](ApiCallback d) { return api.search("what's on @Kids & co", d); }, "GET",
       "/v1/search?q=what's%20on%20%40Kids%20%26%20co&limit=20", false, nullptr},
      {"quick add", [&](ApiCallback d) { return api.quickAdd("dentist 3pm", "Europe/Paris", d); }, "POST",
       "/v1/quick-add", true, R"({"text":"dentist 3pm","commit":true,"timezone":"Europe/Paris"})"},
      {"generic query: null and empty list left out, object members as key[member]",
       [&](ApiCallback d) {
         // A placeholder without a matching parameter stays in the path as written, hence the
         // literal {missing} in the target. Of the query, a and b vanish, c becomes c[m]=v%20w and
         // c[n]=2, and the list e repeats its key.
         return api.get("/v1/x/{id}/{missing}", {{"id", "1"}},
                        {{"a", nullptr},
                         {"b", Json::array()},
                         {"c", Json{{"m", "v w"}, {"n", 2}}},
                         {"d", true},
                         {"e", Json::array({"x", "y"})}},
                        d);
       },
       "GET", "/v1/x/1/{missing}?c[m]=v%20w&c[n]=2&d=true&e=x&e=y", false, nullptr},
      {"keys and member names cannot add pairs",
       [&](ApiCallback d) {
         // Names are encoded like values, while the brackets around a member name stay literal:
         // the member a&b=c of o is sent as o[a%26b%3Dc]=1.
         return api.get("/v1/x", {}, {{"k&admin=1", "v"}, {"o", Json{{"a&b=c", 1}}}}, d);
       },
       "GET", "/v1/x?k%26admin%3D1=v&o[a%26b%3Dc]=1", false, nullptr},
  };
  // Matches a lower-case version 7 UUID: the third group starts with the version digit 7, the
  // fourth with a variant digit of 8, 9, a or b.
  const std::regex uuid7("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  // Collects the keys over the whole table, so a key repeated by two different endpoints is caught
  // as well.
  std::set<std::string> keys;
  for (const Row& row : rows) {
    std::size_t before = server.requestCount();
    ApiResponse r = wait(row.call);
    // This test sets up no answers, so it checks only that the exchange itself went through; a
    // refusing status would not fail the row.
    EXPECT_FALSE(r.failed) << row.name << ": " << r.failure;
    auto requests = server.requests();
    // Exactly one more request than before rules out a repeated send, and stops the test before
    // back() could show an earlier row's request.
    ASSERT_EQ(requests.size(), before + 1) << row.name;
    const LoopbackServer::Request& got = requests.back();
    EXPECT_EQ(got.method, row.method) << row.name;
    EXPECT_EQ(got.target, row.target) << row.name;
    EXPECT_EQ(got.header("Authorization"), "Bearer tok") << row.name;
    EXPECT_EQ(got.hasHeader("Idempotency-Key"), row.key) << row.name;
    if (row.key) {
      std::string key = got.header("Idempotency-Key");
      EXPECT_TRUE(std::regex_match(key, uuid7)) << row.name << ": " << key;
      // insert() reports false in second when the key is already in the set.
      EXPECT_TRUE(keys.insert(key).second) << row.name << ": a key was reused";
    }
    // A null pointer means no body. Testing the pointer also keeps EXPECT_EQ from comparing the
    // received text with a null C string.
    if (row.body) {
      EXPECT_EQ(got.body, row.body) << row.name;
      EXPECT_EQ(got.header("Content-Type"), "application/json") << row.name;
    } else {
      EXPECT_EQ(got.body, "") << row.name;
      EXPECT_FALSE(got.hasHeader("Content-Type")) << row.name;
    }
  }
}

// The event stream authenticates through its URL and not through a header. The test checks the URL
// as built and again as the server received it, since either could encode the token differently.
TEST_F(ApiClientTest, StreamUrlCarriesTheEncodedTokenAndNoAuthorization) {
  // The slash and the space in the token must come out as %2F and %20; the base URL's trailing
  // slash must not double.
  ApiClient api(http, server.baseUrl() + "/", "elvane_a/b c");
  EXPECT_EQ(api.streamUrl(), server.baseUrl() + "/v1/stream?access_token=elvane_a%2Fb%20c");
  // One complete event: in the event stream format the blank line ends it, and without that line
  // the event would not be dispatched.
  server.answer("GET", "/v1/stream", {200, "event: ready\ndata: x\n\n", "text/event-stream"});
  std::vector<std::string> events;
  auto stream = api.openStream(
      {.onOpen = {}, .onEvent = [&](const ServerSentEvent& e) { events.push_back(e.type); }, .onError = {}});
  // An event's arrival proves the request reached the server, so the at(0) below has something to
  // read.
  ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }));
  stream->stop();
  auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/v1/stream?access_token=elvane_a%2Fb%20c");
  EXPECT_FALSE(request.hasHeader("Authorization"));
}

// Sends a fixed series of calls and then checks the headers by position: r[0] is getMe, r[1] and
// r[2] the two task creations, r[3] the completion, r[4] the PATCH and r[5] the DELETE. Adding or
// moving a call shifts these indexes.
TEST_F(ApiClientTest, HeadersFollowTheMethodAndTheBody) {
  server.answer("POST", "/v1/tasks", {200, R"({"id":"t1"})"});
  ApiClient api(http, server.baseUrl(), "tok");
  const std::regex uuid7("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

  wait([&](ApiCallback d) { return api.getMe(d); });
  wait([&](ApiCallback d) {
    return api.createTask(Json{{"id", "t1"}, {"title", "Pack"}, {"notes", nullptr}}, d);
  });
  wait([&](ApiCallback d) { return api.createTask(Json{{"id", "t2"}}, d); });
  wait([&](ApiCallback d) { return api.completeTask("t1", d); });
  // The optional last argument supplies the caller's own idempotency key, which must replace the
  // generated one.
  wait([&](ApiCallback d) { return api.patchMe(nullptr, d, "chosen-key"); });
  wait([&](ApiCallback d) { return api.deleteAccount("a1", d); });

  auto r = server.requests();
  // An assertion and not an expectation, because the checks below index up to r[5].
  ASSERT_EQ(r.size(), 6u);
  for (const auto& req : r) EXPECT_EQ(req.header("Authorization"), "Bearer tok") << req.target;

  EXPECT_FALSE(r[0].hasHeader("Idempotency-Key"));
  EXPECT_FALSE(r[0].hasHeader("Content-Type"));

  EXPECT_EQ(r[1].header("Content-Type"), "application/json");
  // The null notes field must survive: on the wire, null and an absent field are different things.
  EXPECT_EQ(r[1].body, R"({"id":"t1","title":"Pack","notes":null})");
  EXPECT_TRUE(std::regex_match(r[1].header("Idempotency-Key"), uuid7)) << r[1].header("Idempotency-Key");
  EXPECT_TRUE(std::regex_match(r[2].header("Idempotency-Key"), uuid7));
  EXPECT_NE(r[1].header("Idempotency-Key"), r[2].header("Idempotency-Key")) << "a key was reused";

  // The key depends on the method and not on the body: a POST with nothing to send still gets one,
  // but no Content-Type.
  EXPECT_TRUE(std::regex_match(r[3].header("Idempotency-Key"), uuid7)) << "POST without a body";
  EXPECT_FALSE(r[3].hasHeader("Content-Type"));
  EXPECT_EQ(r[3].body, "");

  EXPECT_EQ(r[4].method, "PATCH");
  EXPECT_EQ(r[4].header("Idempotency-Key"), "chosen-key");
  // Looking at the value alone would not reveal a second header of the same name, so the entries
  // are counted.
  EXPECT_EQ(r[4].headers.count("Idempotency-Key"), 1u) << "a key of its own besides the chosen one";
  EXPECT_EQ(r[4].body, R"({"quiet_hours":null})");

  EXPECT_EQ(r[5].method, "DELETE");
  EXPECT_FALSE(r[5].hasHeader("Idempotency-Key"));
  EXPECT_FALSE(r[5].hasHeader("Content-Type"));
}

// How answers read, and the message each failed answer gives.
TEST_F(ApiClientTest, AnAnswerThatIsNotJsonOrTooLargeFailsInPlainWords) {
  ApiClient api(http, server.baseUrl(), "tok");
  struct Row {
    const char* name;
    LoopbackServer::Answer answer;
    std::string failure;
  };
  // The large body is 33,554,432 spaces between two brackets, 33,554,434 bytes in all. It is valid
  // JSON, an empty array, so size is the one reason it can fail. The truncated page lacks its
  // closing brackets.
  const Row rows[] = {
      {"an HTML page", {200, "<html>ok</html>", "text/html"}, "the server's answer is not valid JSON"},
      {"a page cut short", {200, R"({"changes":[{"id":"t1")"}, "the server's answer is not valid JSON"},
      {"a body past 32 MB",
       {200, "[" + std::string(32 * 1024 * 1024, ' ') + "]", "application/octet-stream"},
       "the server's answer is larger than 32 MB"},
  };
  for (const Row& row : rows) {
    // Rows reuse one path; setting an answer replaces the previous row's.
    server.answer("GET", "/v1/me", row.answer);
    ApiResponse r = wait([&](ApiCallback d) { return api.getMe(d); });
    EXPECT_TRUE(r.failed) << row.name;
    EXPECT_EQ(r.failure, row.failure) << row.name;
  }
}

// Sorts answers into three outcomes and checks the user-facing message for each. The message is
// looked up in a fixed order: a known code's own sentence, the first entry of errors, detail,
// title, and last "Request failed" with the status.
TEST_F(ApiClientTest, ReadsAnswersAndTurnsFailuresIntoMessages) {
  ApiClient api(http, server.baseUrl(), "tok");
  // Ok is a success status with a readable or empty body, Refused an error status from the server,
  // and Failed an answer that could not be used, such as a 200 holding HTML.
  enum class Ends { Ok, Refused, Failed };
  struct Row {
    const char* name;
    LoopbackServer::Answer answer;
    Ends ends;
    // Empty both for a success without a body and for outcomes other than Ok.
    std::optional<Json> data;  // for Ok
    // The parsed body, or the raw text as a JSON string when it does not parse, as with the HTML
    // page. A refusal without a body gives null.
    Json error;                // for Refused
    std::string message;       // requestError's message
  };
  // Used as the answer and as the expected error, so the two cannot drift apart. Its code has no
  // sentence of its own, so the errors entry is shown with the code in brackets: "Busy
  // (rate_limited)". A text without a code gets the status instead, as in "D (400)".
  const std::string busy = R"({"code":"rate_limited","errors":[{"message":"Busy"}],"detail":"ignored"})";
  const Row rows[] = {
      {"JSON success",
       {200, R"({"id":"e1","b":1,"a":2})"},
       Ends::Ok,
       Json::parse(R"({"id":"e1","b":1,"a":2})"),
       nullptr,
       "Request failed (200)"},
      {"204 has no data", {204, ""}, Ends::Ok, std::nullopt, nullptr, "Request failed (204)"},
      {"Content-Length 0 has no data", {200, ""}, Ends::Ok, std::nullopt, nullptr, "Request failed (200)"},
      {"success that is not JSON fails as a whole",
       {200, "<html>ok</html>", "text/html"},
       Ends::Failed,
       std::nullopt,
       nullptr,
       "Request failed (200)"},
      {"table code wins over the detail",
       {409, R"({"code":"version_mismatch","detail":"stale"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"version_mismatch","detail":"stale"})"),
       "Someone changed this first. Reload and try again."},
      {"unknown code with errors list",
       {429, busy},
       Ends::Refused,
       std::nullopt,
       Json::parse(busy),
       "Busy (rate_limited)"},
      {"only a detail gives the status",
       {422, R"({"detail":"Title is required"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"detail":"Title is required"})"),
       "Title is required (422)"},
      {"HTML error page",
       {502, "<html>Bad gateway</html>", "text/html"},
       Ends::Refused,
       std::nullopt,
       Json("<html>Bad gateway</html>"),
       "Request failed (502)"},
      {"empty errors list falls through to detail",
       {400, R"({"errors":[],"detail":"D"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"errors":[],"detail":"D"})"),
       "D (400)"},
      {"title when nothing else",
       {403, R"({"title":"Forbidden","code":"nope"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"title":"Forbidden","code":"nope"})"),
       "Forbidden (nope)"},
      {"code alone not in the table",
       {418, R"({"code":"teapot"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"teapot"})"),
       "Request failed (418)"},
      {"failed status without a body",
       {500, ""},
       Ends::Refused,
       std::nullopt,
       nullptr,
       "Request failed (500)"},
      {"read-only calendar",
       {403, R"({"code":"calendar_read_only"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"calendar_read_only"})"),
       "The provider doesn't allow writing to this calendar."},
      {"not writable",
       {403, R"({"code":"calendar_not_writable","detail":"x"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"calendar_not_writable","detail":"x"})"),
       "This calendar is read-only in Elvane. Enable writing for it in Calendars."},
      {"scope",
       {400, R"({"code":"scope_not_supported"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"scope_not_supported"})"),
       "Editing only part of a recurring series isn't supported yet. Choose \xE2\x80\x9C"
       "All events\xE2\x80\x9D."},
      {"series",
       {409, R"({"code":"series_not_synced"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"series_not_synced"})"),
       "This recurring series hasn't reached the calendar yet. Try again in a moment."},
      {"return address",
       {400, R"({"code":"invalid_return_to"})"},
       Ends::Refused,
       std::nullopt,
       Json::parse(R"({"code":"invalid_return_to"})"),
       "The server didn't accept the return address for sign-in."},
  };
  for (const Row& row : rows) {
    server.answer("GET", "/v1/me", row.answer);
    ApiResponse r = wait([&](ApiCallback d) { return api.getMe(d); });
    // The status is kept even when the answer counts as failed: the HTML page sent with 200 still
    // reports 200.
    EXPECT_EQ(r.status, row.answer.status) << row.name;
    EXPECT_EQ(r.ok(), row.ends == Ends::Ok) << row.name;
    EXPECT_EQ(r.refused(), row.ends == Ends::Refused) << row.name;
    EXPECT_EQ(r.failed, row.ends == Ends::Failed) << row.name;
    if (row.ends == Ends::Failed) {
      // Requires some text only; the exact wording is checked in the test for answers that are not
      // JSON or too large.
      EXPECT_FALSE(r.failure.empty()) << row.name;
    }
    if (row.ends == Ends::Ok) {
      EXPECT_EQ(r.data, row.data) << row.name;
      if (r.data && row.data) {
        // Comparing the dumped text pins the member order: id, b, a must come back as sent, not
        // sorted.
        EXPECT_EQ(r.data->dump(), row.data->dump()) << row.name << ": field order";
      }
    }
    if (row.ends == Ends::Refused) {
      EXPECT_EQ(r.error, row.error) << row.name;
    }
    // Checked for successes and failures too. requestError then has no error body to read and
    // falls back to the status, so even a 200 reads "Request failed (200)".
    EXPECT_EQ(requestError(r).message, row.message) << row.name;
  }
}

// Answers whose body is empty without a Content-Length of 0 (chunked): a
// success has no data, a failure an empty raw-text body.
TEST_F(ApiClientTest, AnEmptyChunkedBodyIsNoBody) {
  struct Row {
    const char* name;
    int status;
    bool ok;
    std::string message;
  };
  const Row rows[] = {
      {"success", 200, true, "Request failed (200)"},
      {"created", 201, true, "Request failed (201)"},
      {"failure", 503, false, "Request failed (503)"},
  };
  ApiClient api(http, server.baseUrl(), "tok");
  for (const Row& row : rows) {
    // The status is copied into the handler, which the server keeps, so it does not depend on the
    // loop variable.
    server.handle("GET", "/v1/me", [status = row.status](const LoopbackServer::Request&, LoopbackServer::Response& res) {
      res.status = status;
      res.setChunkedContentProvider("application/json", [](size_t, LoopbackServer::Sink& sink) {
        // Ending the stream before writing anything sends a chunked body of zero bytes.
        sink.done();
        return true;
      });
    });
    ApiResponse r = wait([&](ApiCallback d) { return api.getMe(d); });
    // Empty text is not valid JSON, so it has to be recognised as "no body" before parsing;
    // otherwise the rows with 200 and 201 would fail here.
    EXPECT_FALSE(r.failed) << row.name << ": " << r.failure;
    EXPECT_EQ(r.status, row.status) << row.name;
    EXPECT_EQ(r.ok(), row.ok) << row.name;
    EXPECT_FALSE(r.data.has_value()) << row.name;
    EXPECT_EQ(requestError(r).message, row.message) << row.name;
  }
}

TEST_F(ApiClientTest, ANetworkFailureIsNotARefusal) {
  // Read while the server still runs; once it is stopped, connecting to this port should find
  // nobody listening.
  int port = server.port();
  server.stop();
  ApiClient api(http, "http://127.0.0.1:" + std::to_string(port), "tok");
  ApiResponse r = wait([&](ApiCallback d) { return api.getMe(d); });
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.refused());
  EXPECT_FALSE(r.ok());
  // Status 0 marks that no HTTP answer arrived, which sets this case apart from an unreadable
  // answer that keeps its status.
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.failure.empty());
}

TEST_F(ApiClientTest, FollowsRedirectsToTheAnswer) {
  // The Location is relative, so it must be resolved against the server's address. A 307 keeps the
  // method, so the second request is again a GET.
  server.answer("GET", "/v1/me", {307, "", "text/plain", {{"Location", "/v2/me"}}});
  server.answer("GET", "/v2/me", {200, R"({"scopes":[]})"});
  ApiClient api(http, server.baseUrl(), "tok");
  ApiResponse r = wait([&](ApiCallback d) { return api.getMe(d); });
  ASSERT_TRUE(r.ok()) << r.failure;
  // record() gives a pointer that has to be checked before the next line dereferences it.
  ASSERT_NE(r.record(), nullptr);
  EXPECT_TRUE(r.record()->contains("scopes"));
}

// The token goes only to the server it was given for: a redirect to another
// origin is followed without it.
TEST_F(ApiClientTest, ARedirectToAnotherOriginDoesNotCarryTheToken) {
  // A second server on the same host has a port of its own, and a different port is enough to make
  // a different origin.
  LoopbackServer elsewhere;
  elsewhere.answer("GET", "/v1/me", {200, R"({"scopes":[]})"});
  server.answer("GET", "/v1/me", {307, "", "text/plain", {{"Location", elsewhere.baseUrl() + "/v1/me"}}});
  ApiClient api(http, server.baseUrl(), "secret-token");
  ApiResponse r = wait([&](ApiCallback d) { return api.getMe(d); });
  ASSERT_TRUE(r.ok()) << r.failure;
  // Shows that the redirect was really followed; without a request there, the missing header would
  // prove nothing.
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Authorization"));
  // The first server must still have received the token, or a client that never sends it would
  // pass.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer secret-token");
}

// Makes the call directly and not through wait(), which would run the loop until the answer was
// delivered. The client has to die between sending and answering.
TEST_F(ApiClientTest, DestroyingTheClientSilencesItsCallsInFlight) {
  server.answer("GET", "/v1/me", {200, "{}"});
  // Declared outside the inner block because a late callback would write to it after the client is
  // gone.
  bool called = false;
  {
    ApiClient api(http, server.baseUrl(), "tok");
    api.getMe([&](const ApiResponse&) { called = true; });
    // Holds the client alive until the request has reached the server, so that it is destroyed
    // with a call truly in flight and not before sending.
    ASSERT_TRUE(server.waitForRequests(1));
  }
  // The condition is never true, so the loop runs for the full 50 ms and gives a late answer the
  // chance to show up.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(called);
}

// Letters, digits and -_.!~*'() pass through; other bytes become % and two upper-case hex digits.
// Encoding works on UTF-8 bytes, not characters, so a two-byte letter gives two escapes and a
// four-byte emoji four.
TEST(BuildRequestUrlTest, EncodesLikeAUriComponent) {
  struct Row {
    std::string text;
    std::string encoded;
  };
  const Row rows[] = {
      {"abcXYZ019", "abcXYZ019"},           {"-_.!~*'()", "-_.!~*'()"},           {" ", "%20"},
      {":/?#[]@", "%3A%2F%3F%23%5B%5D%40"}, {"$&+,;=%", "%24%26%2B%2C%3B%3D%25"}, {"\xC3\xA9", "%C3%A9"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
  };
  for (const Row& r : rows) EXPECT_EQ(encodeUriComponent(r.text), r.encoded) << r.text;
}

}  // namespace
}  // namespace elvane

namespace elvane {
namespace {

// Whatever text a path parameter or a query value holds, it stays one path
// segment and one query value: it can never reach another endpoint or add a
// query pair.
TEST(BuildRequestUrlTest, ParametersNeverChangeThePathOrTheQuery) {
  // Pieces that could break out of a segment or a value: separators, dot segments, an escape that
  // is already encoded, placeholder braces, a line break, and \xFF, which is not valid UTF-8.
  // Combining them at random reaches mixtures a hand-written table would miss.
  const std::vector<std::string> tokens = {"/",        "?",    "#", "&", "=", ".", "..", "%", "%2F", " ",
                                           "\xC3\xA9", "\xFF", "a", "{", "}", "[", "]",  "+", "\r\n"};
  // The fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 random(20261221);
  const std::string prefix = "http://127.0.0.1:9/v1/events/";
  for (int round = 0; round < 500; ++round) {
    auto randomText = [&] {
      std::string text;
      // Gives 0 to 5 pieces, so empty ids and values are tried as well.
      int length = static_cast<int>(random() % 6);
      for (int i = 0; i < length; ++i) text += tokens[random() % tokens.size()];
      return text;
    };
    std::string id = randomText();
    std::string value = randomText();
    // Only builds the text; nothing is sent to this address. Its trailing slash must merge with
    // the path's leading one to match the prefix.
    std::string url = buildRequestUrl("http://127.0.0.1:9/", "/v1/events/{event_id}", {{"event_id", id}},
                                      {{"scope", value}});
    // rfind with position 0 tests whether the URL starts with the prefix.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    std::string rest = url.substr(prefix.size());
    std::size_t question = rest.find('?');
    // Holds for an empty value too: it is sent as scope= and not dropped like a null.
    ASSERT_NE(question, std::string::npos) << url;
    // Splits at the first question mark. One that came from the id would have to appear as %3F, so
    // a raw one would cut the segment early and upset the query checks.
    std::string segment = rest.substr(0, question);
    std::string query = rest.substr(question + 1);
    EXPECT_EQ(segment.find_first_of("/?#"), std::string::npos) << "id " << id << " gave " << url;
    // A bare dot segment would be resolved away and lead to another path, so an id of one dot must
    // become %2E and an id of two dots %2E%2E.
    EXPECT_NE(segment, ".") << url;
    EXPECT_NE(segment, "..") << url;
    EXPECT_EQ(query.rfind("scope=", 0), 0u) << url;
    EXPECT_EQ(query.find_first_of("&#?", 0), std::string::npos) << "value " << value << " gave " << url;
    // The search starts at 6, just past "scope=", so an equals sign found there would have come
    // from the value.
    EXPECT_EQ(query.find('=', 6), std::string::npos) << url;
    // A raw space or line break would end the target, or the whole line, in an HTTP request.
    EXPECT_EQ(url.find_first_of(" \r\n"), std::string::npos) << url;
  }
}

// Error bodies of unexpected shapes read as if the odd parts were absent.
TEST(ErrorMessageTest, OddBodiesNeverThrowAndFallBack) {
  struct Row {
    const char* body;
    // An empty string here stands for the plain fallback message, which the loop below fills in.
    const char* message;
  };
  const Row rows[] = {
      {R"({"code":5,"detail":7})", "Request failed (400)"},
      {R"({"errors":"x","detail":"D"})", "D (400)"},
      {R"({"errors":[null],"detail":"D"})", ""},  // a first element without a message: no detail
      {R"({"errors":[{"message":null}],"title":"T"})", ""},
      {R"([1,2])", "Request failed (400)"},
      {R"("raw text")", "Request failed (400)"},
      {R"({"code":null,"detail":"D"})", "D (400)"},
      {R"({"code":"version_mismatch","errors":[{"message":"x"}]})",
       "Someone changed this first. Reload and try again."},
  };
  for (const Row& r : rows) {
    // Looks at the first character to tell an empty message from a set one.
    std::string expected = *r.message ? r.message : "Request failed (400)";
    EXPECT_EQ(errorMessage(400, Json::parse(r.body)), expected) << r.body;
  }
  // A null body, as a refusal without content gives, must be accepted like the odd shapes above.
  EXPECT_EQ(errorMessage(400, Json()), "Request failed (400)");
  EXPECT_EQ(requestError(ApiResponse{}).message, "Request failed (0)");
}

// The code a caller branches on: the body's, else the status; an odd one counts as none.
TEST(ErrorMessageTest, TheErrorsCodeIsTheBodysElseTheStatus) {
  EXPECT_EQ(requestError(409, Json::parse(R"({"code":"version_mismatch"})")).code, "version_mismatch");
  // The code is a number and so is ignored, although the detail beside it is usable; the result is
  // built from the status as http-400.
  EXPECT_EQ(requestError(400, Json::parse(R"({"code":5,"detail":"D"})")).code, "http-400");
  // Here the body is a JSON string and not an object, so there is no member to look up.
  EXPECT_EQ(requestError(502, Json("<html>Bad gateway</html>")).code, "http-502");
  // A default response has status 0, which gives a code of its own for calls that got no HTTP
  // answer.
  EXPECT_EQ(requestError(ApiResponse{}).code, "http-0");
}

}  // namespace
}  // namespace elvane
