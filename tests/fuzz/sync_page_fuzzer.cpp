// Fuzz target: any bytes as the body of a sync page answer (200, JSON), read
// the way the sync engine reads one: the API client's answer rules, then the
// sync page reader. Neither may crash; a page that is read must keep the
// reader's promises: more pages only with a cursor to ask for them, every
// upsert with a record object.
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
  elvane::ApiResponse answer = elvane::readApiResponse(elvane::HttpResult{std::move(response), {}});
  if (answer.failed || !answer.data) return 0;

  auto read = elvane::readSyncPage(std::move(*answer.data));
  auto* page = std::get_if<elvane::SyncPage>(&read);
  if (!page) return 0;
  if (page->hasMore && !page->nextCursor) broken("has_more without next_cursor");
  for (const elvane::EntityChange& change : page->changes) {
    if (!change.isDelete && !(change.data && change.data->isObject()))
      broken("an upsert without a record object");
  }
  return 0;
}
