// Fuzz target: any bytes as the body of a sync page answer (200, JSON), read
// the way the sync engine gets one: the API client's sync answer rules, with
// the page reader. Nothing may crash; a page that is read must keep the
// reader's promises: more pages only with a cursor to ask for them, every
// upsert with a record object, and nothing read that the JSON parser refuses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "client/core/api_client.h"
#include "client/core/sync_page.h"

namespace {

[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "a page was read that breaks a promise: %s\n", promise);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  elvane::HttpResponse response;
  response.status = 200;
  response.headers.push_back({"Content-Type", "application/json"});
  response.body.assign(reinterpret_cast<const char*>(data), size);
  std::string text = response.body;
  elvane::SyncAnswer answer = elvane::readSyncAnswer(elvane::HttpResult{std::move(response), {}});
  if (answer.response.failed || !answer.page) return 0;

  if (!*answer.page) return 0;
  const elvane::SyncPage* page = &**answer.page;
  if (!elvane::Json::accept(text)) broken("a page the JSON parser refuses");
  if (page->hasMore && !page->nextCursor) broken("has_more without next_cursor");
  for (const elvane::EntityChange& change : page->changes) {
    if (!change.isDelete && !(change.data && change.data->isObject()))
      broken("an upsert without a record object");
  }
  return 0;
}
