/*
 * Publishes one message to an ntfy topic as a blocking HTTP POST through libcurl and sorts the
 * answer into an outcome. publishToNtfy() builds the headers, lets libcurl fill an Answer through
 * two callbacks, and then reads the status. A transfer that breaks off is a Network failure; an
 * HTTP status outside 2xx becomes Auth, Busy or Refused, with a reason taken from the body. That
 * sorting is what the scheduler's retry rules act on.
 */
#include "server/jobs/ntfy_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <strings.h>

#include <memory>
#include <mutex>
#include <vector>

namespace elvane::server {
namespace {

constexpr std::size_t kMaxAnswer = 64 * 1024;

// curl_global_init() is to run before other libcurl calls, and call_once makes concurrent first
// sends wait for it.
void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Answer {
  std::string body;
  std::string retryAfter;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  size_t bytes = size * count;
  // Keeps at most kMaxAnswer bytes: with 60 KiB held, a piece of 16 KiB adds only 4 KiB. The inner
  // min keeps the unsigned subtraction from wrapping.
  answer->body.append(data, std::min(bytes, kMaxAnswer - std::min(kMaxAnswer, answer->body.size())));
  // The whole size is reported even when part was dropped, because libcurl takes a smaller number
  // as a write error and fails the transfer.
  return bytes;
}

// libcurl hands over one complete header line a call, with its line end and without a terminating
// zero, hence the copy. Header names are compared without regard to case.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  size_t bytes = size * count;
  std::string line(data, bytes);
  constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size() && strncasecmp(line.c_str(), kName.data(), kName.size()) == 0) {
    std::string value = line.substr(kName.size());
    size_t a = value.find_first_not_of(" \t");
    size_t b = value.find_last_not_of(" \t\r\n");
    answer->retryAfter = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
  }
  return bytes;
}

// Retry-After as seconds from now or as an HTTP date.
std::optional<Millis> retryDelay(const std::string& value) {
  if (value.empty()) return std::nullopt;
  // Nine digits at most keep the number well within range for stoll() and the multiplication;
  // "120" gives 120000 ms.
  if (value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 9)
    return std::stoll(value) * 1000;
  time_t when = curl_getdate(value.c_str(), nullptr);
  if (when < 0) return std::nullopt;
  Millis delay = static_cast<Millis>(when) * 1000 - systemNow();
  // A date already past means no wait rather than a negative one.
  return delay > 0 ? delay : 0;
}

// ntfy answers a refusal as JSON with an "error" text; a short plain text serves too.
std::string reasonOf(long status, const std::string& body) {
  std::string reason;
  // Takes the quoted text after the colon that follows the key: {"error":"limit reached"} with
  // status 429 becomes "limit reached (429)".
  if (size_t at = body.find("\"error\""); at != std::string::npos) {
    size_t open = body.find('"', body.find(':', at) + 1);
    size_t close = open == std::string::npos ? open : body.find('"', open + 1);
    if (close != std::string::npos) reason = body.substr(open + 1, close - open - 1);
  } else if (body.size() <= 200 && body.find('<') == std::string::npos) {
    reason = body;
  }
  size_t a = reason.find_first_not_of(" \t\r\n");
  size_t b = reason.find_last_not_of(" \t\r\n");
  reason = a == std::string::npos ? std::string() : reason.substr(a, b - a + 1);
  std::string code = "(" + std::to_string(status) + ")";
  return reason.empty() ? "the server answered " + code : reason + " " + code;
}

// libcurl calls this regularly during a transfer; a result other than 0 aborts it, and
// publishToNtfy() then reports a Network failure.
int checkAbandon(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abandon = static_cast<const std::atomic<bool>*>(user);
  return abandon != nullptr && abandon->load() ? 1 : 0;
}

std::string topicUrl(const NtfyTarget& target) {
  std::string base = target.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + target.topic;
}

}  // namespace

// Makes text fit on one header line. Runs of control characters become a single space, so a line
// break in a title cannot start a new header. Text beyond ASCII is wrapped as a Base64 encoded
// word: "Zoë" becomes "=?UTF-8?B?Wm/Dqw==?=".
std::string ntfyHeaderValue(const std::string& text) {
  std::string clean;
  bool ascii = true;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      if (!clean.empty() && clean.back() != ' ') clean.push_back(' ');
      continue;
    }
    if (u >= 0x80) ascii = false;
    clean.push_back(c);
  }
  if (ascii) return clean;
  // Base64 writes 4 characters for each 3 bytes begun, and EVP_EncodeBlock() adds a zero: 4 bytes
  // need 4 * 2 + 1 = 9.
  std::vector<unsigned char> encoded(4 * ((clean.size() + 2) / 3) + 1);
  int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                               static_cast<int>(clean.size()));
  return "=?UTF-8?B?" + std::string(reinterpret_cast<const char*>(encoded.data()), length) + "?=";
}

NtfyOutcome publishToNtfy(const NtfyTarget& target, const NtfyMessage& message) {
  initialiseCurl();
  NtfyOutcome out;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.failure = NtfyFailure::Network;
    out.message = "Could not start a request.";
    return out;
  }
  std::vector<std::string> headers = {"Title: " + ntfyHeaderValue(message.title),
                                      "Priority: " + std::to_string(message.priority),
                                      "Content-Type: text/plain; charset=utf-8"};
  if (!message.tags.empty()) headers.push_back("Tags: " + ntfyHeaderValue(message.tags));
  if (!message.click.empty()) headers.push_back("Click: " + ntfyHeaderValue(message.click));
  if (target.token) headers.push_back("Authorization: Bearer " + ntfyHeaderValue(*target.token));
  curl_slist* list = nullptr;
  // curl_slist_append() copies each string, but the list itself must live until the transfer is
  // over; headerList sees to that.
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, curl_slist_free_all);

  Answer answer;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string url = topicUrl(target);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer to the body, so the message must outlive curl_easy_perform().
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, message.body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(message.body.size()));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its 3xx status ends as Refused below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, target.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, target.timeoutSeconds < 10 ? target.timeoutSeconds : 10L);
  // Keeps libcurl from using signals for timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "elvane-server");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  if (target.abandon != nullptr) {
    // Progress calls are off by default; without this checkAbandon() would never run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkAbandon);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, target.abandon);
  }
  CURLcode rc = curl_easy_perform(c);
  // An HTTP error status still counts as CURLE_OK, so only transfers that did not complete end
  // here.
  if (rc != CURLE_OK) {
    out.failure = NtfyFailure::Network;
    out.message = std::string("couldn't reach the ntfy server: ") +
                  (errorText[0] != 0 ? errorText : curl_easy_strerror(rc));
    return out;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  if (status >= 200 && status <= 299) return out;
  out.message = reasonOf(status, answer.body);
  if (status == 401 || status == 403) {
    out.failure = NtfyFailure::Auth;
  } else if (status == 429 || status >= 500) {
    out.failure = NtfyFailure::Busy;
    // Without a usable Retry-After this stays empty, and the scheduler falls back on its own
    // back-off.
    out.retryAfter = retryDelay(answer.retryAfter);
  } else {
    out.failure = NtfyFailure::Refused;
  }
  return out;
}

}  // namespace elvane::server
