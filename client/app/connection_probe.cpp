#include "client/app/connection_probe.h"

#include <utility>

#include "client/core/json.h"
#include "client/core/records.h"
#include "client/screens/server_address.h"

namespace elvane::app {
namespace {

using screens::ProbeResult;

ProbeResult failure(std::string message) {
  ProbeResult result;
  result.message = std::move(message);
  return result;
}

ProbeResult readMeAnswer(const HttpResult& answer, const std::string& address) {
  if (!answer.response) {
    return failure("Can't reach " + address +
                   ". Check the address, your network, and that the server is running.");
  }
  long status = answer.response->status;
  if (status == 401) return failure("The server didn't accept that token. It may be revoked or mistyped.");
  if (status < 200 || status > 299) {
    return failure("The server answered " + std::to_string(status) + ". Is " + address +
                   " an Elvane server?");
  }
  Json me = Json::parse(answer.response->body, nullptr, false);
  const Json* user = objectField(me, "user");
  const Json* scopes = arrayField(me, "scopes");
  if (me.is_discarded() || !user || !scopes)
    return failure(address + " answered, but not like an Elvane server.");

  ProbeResult result;
  result.ok = true;
  result.name = textOr(*user, "display_name");
  for (const Json& scope : *scopes) {
    if (scope == "write" || scope == "admin") result.canWrite = true;
  }
  result.baseUrl = address;
  return result;
}

}  // namespace

RequestHandle probeConnection(HttpClient& http, const std::string& typedAddress,
                              const std::string& typedToken, std::function<void(const ProbeResult&)> done) {
  std::string address = screens::normalizeServerAddress(typedAddress);
  std::string token = screens::trimBlanks(typedToken);
  std::optional<ProbeResult> early;
  if (address.empty()) {
    early = failure("Enter your server address.");
  } else if (token.empty()) {
    early = failure("Paste your API token. The server printed it the first time it started.");
  } else if (token.rfind(screens::kTokenPrefix, 0) != 0) {
    early = failure("That doesn't look like an Elvane token (they start with " +
                    std::string(screens::kTokenPrefix) + ").");
  }
  if (early) {
    http.loop().post([done = std::move(done), result = std::move(*early)] { done(result); });
    return {};
  }

  HttpRequest request;
  request.method = "GET";
  request.url = address + "/v1/me";
  request.headers.push_back({"Authorization", "Bearer " + token});
  return http.send(std::move(request), [done = std::move(done), address](HttpResult answer) {
    done(readMeAnswer(answer, address));
  });
}

}  // namespace elvane::app
