// ApiRequest: one HTTP request as the API's steps read it — the method, the
// path and the query decoded, headers found by name in any case, the body,
// and the address of the peer that sent it.
//
//   ApiRequest request(std::move(message), "127.0.0.1");
//   request.path;                        // "/v1/events/a b" for "/v1/events/a%20b?x=1"
//   queryParam(request.params, "scope"); // the query, '+' read as a space
//   request.header("authorization");     // "" when absent
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

#include "server/api/request_values.h"

namespace elvane::server {

using HttpRequestMessage = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponseMessage = boost::beast::http::response<boost::beast::http::string_body>;

struct ApiRequest {
  ApiRequest(HttpRequestMessage message, std::string remoteAddress);

  HttpRequestMessage message;
  std::string method;  // as sent: "GET"
  std::string path;    // percent-decoded, without the query
  Query params;        // the query's names and values, percent-decoded, '+' as a space
  std::string remoteAddress;

  const std::string& body() const { return message.body(); }
  // The header's value; "" when the request has none.
  std::string header(std::string_view name) const;
  bool hasParam(const std::string& name) const { return params.count(name) > 0; }
};

// %XX sequences as the bytes they name (a malformed one is kept as it is);
// with plusAsSpace, '+' as a space, as form-encoded queries write it.
std::string decodeUrl(std::string_view text, bool plusAsSpace);
// "a=1&b=x+y" as {a: "1", b: "x y"}; entries without a name are dropped.
Query parseQuery(std::string_view text);

}  // namespace elvane::server
