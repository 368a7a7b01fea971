#include "client/core/http_client.h"

#include "client/core/curl_library.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <thread>

namespace elvane {

namespace internal {

// One request. The callbacks and `finished` belong to the UI thread; the curl
// handle and the response being read belong to the network thread.
struct HttpTransfer {
  // Set once when made, then only read by the network thread.
  HttpRequest request;
  bool streaming = false;
  std::weak_ptr<void> worker;  // the HttpClient::Worker, told about cancellation (UI thread)
  void* network = nullptr;     // the same Worker, for curl's callbacks (network thread)

  std::atomic<bool> cancelled{false};

  // Set once when made; decode is called on the network thread (or on the UI
  // thread by the idle rule), never on both.
  std::function<Decoded(HttpResult&&)> decode;

  // Bytes of answer read so far (headers and body), counted on the network
  // thread and watched by the idle rule on the UI thread.
  std::atomic<std::uint64_t> received{0};

  // A streamed body on its way to the UI thread: what the network thread has
  // read and the UI thread not yet taken, and whether a delivery is queued
  // for it. At most one delivery is queued at a time; it takes all there is.
  std::mutex backlogMutex;
  std::string backlog;
  bool deliveryQueued = false;
  bool paused = false;  // the network thread stopped reading until the backlog is taken

  // UI thread.
  std::function<void(Decoded)> done;
  HttpStreamHandlers handlers;
  bool finished = false;
  TimerId idleTimer = 0;
  std::uint64_t receivedAtCheck = 0;

  // Network thread.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  bool headPosted = false;
  bool tooLarge = false;

  void clearCallbacks() {
    done = nullptr;
    handlers = {};
  }

  // Whether a completion posted by the network thread may still run: not
  // cancelled, not already ended, and its HttpClient still exists (a
  // completion queued just before the client was destroyed is dropped).
  bool deliverable() const { return !cancelled && !finished && !worker.expired(); }
};

}  // namespace internal

using internal::Decoded;
using internal::HttpTransfer;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Header names and values never carry line breaks onto the wire.
std::string withoutLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
  return findHeader(headers, name).has_value();
}

constexpr std::size_t kStreamBacklogBytes = 1024 * 1024;

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMB = 1024 * 1024;
  if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string secondsText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

const char* redirectProtocols(std::string_view url) {
  constexpr std::string_view kSecure = "https://";
  bool secure = url.size() >= kSecure.size() && equalsIgnoringCase(url.substr(0, kSecure.size()), kSecure);
  return secure ? "https" : "http,https";
}

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (equalsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

struct HttpClient::Worker {
  // Without libcurl (it could not be loaded) every request fails with why.
  Worker(EventLoop& loop, Result<const CurlLibrary*> library)
      : loop(loop),
        curl(library ? *library : nullptr),
        unavailable(library ? std::string() : library.error().message),
        multi(curl ? curl->multi_init() : nullptr) {}
  ~Worker() {
    if (multi) curl->multi_cleanup(multi);
  }

  void submit(std::shared_ptr<HttpTransfer> transfer) {
    if (!curl) return postFailure(transfer, unavailable);
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(transfer));
    }
    wake();
  }

  void cancel(std::shared_ptr<HttpTransfer> transfer) {
    {
      std::lock_guard lock(mutex);
      cancelled.push_back(std::move(transfer));
    }
    wake();
  }

  // Lets a paused streamed transfer read again (any thread).
  void resume(std::shared_ptr<HttpTransfer> transfer) {
    {
      std::lock_guard lock(mutex);
      resuming.push_back(std::move(transfer));
    }
    wake();
  }

  void quit() {
    {
      std::lock_guard lock(mutex);
      quitting = true;
    }
    wake();
  }

  // Ends the network thread's wait (any thread).
  void wake() {
    if (multi) curl->multi_wakeup(multi);
  }

  void run();
  void start(const std::shared_ptr<HttpTransfer>& t);
  void finish(CURL* easy, CURLcode code);
  void release(const std::shared_ptr<HttpTransfer>& t);
  void postHead(const std::shared_ptr<HttpTransfer>& t);
  void postFailure(const std::shared_ptr<HttpTransfer>& t, std::string failure);
  void complete(const std::shared_ptr<HttpTransfer>& t, std::optional<std::string> failure, Decoded decoded);
  size_t queueStreamData(HttpTransfer* t, const char* data, size_t length);

  // UI thread: the idle rule.
  void watch(const std::shared_ptr<HttpTransfer>& t);
  void checkIdle(const std::shared_ptr<HttpTransfer>& t);
  void stopWatching(HttpTransfer& t);

  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onBody(char* data, size_t size, size_t count, void* user);

  EventLoop& loop;
  const CurlLibrary* curl;
  std::string unavailable;  // why there is no curl
  CURLM* multi;

  std::mutex mutex;  // guards the four members below
  std::deque<std::shared_ptr<HttpTransfer>> incoming;
  std::vector<std::shared_ptr<HttpTransfer>> cancelled;
  std::vector<std::shared_ptr<HttpTransfer>> resuming;
  bool quitting = false;

  // UI thread only: the idle timers running, cancelled when the client goes.
  std::set<TimerId> idleTimers;

  // Network thread only (and the destructor's thread after the join).
  std::map<CURL*, std::shared_ptr<HttpTransfer>> active;
  std::thread thread;
};

void HttpClient::Worker::run() {
  for (;;) {
    std::deque<std::shared_ptr<HttpTransfer>> starting;
    std::vector<std::shared_ptr<HttpTransfer>> stopping;
    std::vector<std::shared_ptr<HttpTransfer>> continuing;
    {
      std::lock_guard lock(mutex);
      if (quitting) return;
      starting.swap(incoming);
      stopping.swap(cancelled);
      continuing.swap(resuming);
    }
    for (const auto& t : stopping) {
      if (t->easy) release(t);
    }
    for (const auto& t : continuing) {
      if (t->easy && !t->cancelled) curl->easy_pause(t->easy, CURLPAUSE_CONT);
    }
    for (auto& t : starting) {
      if (t->cancelled) continue;
      start(t);
    }

    int running = 0;
    curl->multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl->multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
    }
    curl->multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

void HttpClient::Worker::start(const std::shared_ptr<HttpTransfer>& t) {
  CURL* easy = curl->easy_init();
  if (!easy) return postFailure(t, "cannot create a request");
  t->easy = easy;
  const HttpRequest& r = t->request;

  curl->easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(r.url));
  curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
  curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // Only gzip: cheap for a server to make. Brotli at a server's default
  // quality costs far more time than the bytes it saves.
  curl->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
  if (!t->streaming)
    curl->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxBodyBytes));
  curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
  curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
  curl->easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
  curl->easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl->easy_setopt(easy, CURLOPT_PRIVATE, t.get());

  bool sendsBody = r.body.has_value() || r.method == "POST" || r.method == "PATCH" || r.method == "PUT";
  if (r.method == "GET") {
    curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "POST") {
    curl->easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (r.method == "HEAD") {
    curl->easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (sendsBody) {
    const std::string& body = r.body ? *r.body : std::string();
    curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl->easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }

  curl_slist* list = nullptr;
  for (const HttpHeader& h : r.headers) {
    std::string name = withoutLineBreaks(h.name);
    std::string value = withoutLineBreaks(h.value);
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl->slist_append(list, line.c_str());
  }
  list = curl->slist_append(list, "Expect:");
  if (sendsBody && !hasHeader(r.headers, "Content-Type")) list = curl->slist_append(list, "Content-Type:");
  t->headerList = list;
  curl->easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  active[easy] = t;
  curl->multi_add_handle(multi, easy);
}

void HttpClient::Worker::release(const std::shared_ptr<HttpTransfer>& t) {
  curl->multi_remove_handle(multi, t->easy);
  active.erase(t->easy);
  curl->easy_cleanup(t->easy);
  curl->slist_free_all(t->headerList);
  t->easy = nullptr;
  t->headerList = nullptr;
}

// Posts the final answer's status and headers to a streamed request.
void HttpClient::Worker::postHead(const std::shared_ptr<HttpTransfer>& t) {
  if (t->headPosted) return;
  t->headPosted = true;
  HttpResponse head{t->response.status, t->response.headers, {}};
  loop.post([t, head = std::move(head)] {
    if (!t->deliverable() || !t->handlers.onResponse) return;
    auto onResponse = t->handlers.onResponse;
    onResponse(head);
  });
}

void HttpClient::Worker::finish(CURL* easy, CURLcode code) {
  auto it = active.find(easy);
  if (it == active.end()) return;
  std::shared_ptr<HttpTransfer> t = it->second;

  std::optional<std::string> failure;
  if (t->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    failure = "the server's answer is larger than " + sizeText(t->request.maxBodyBytes);
  } else if (code != CURLE_OK) {
    failure = t->errorText[0] ? std::string(t->errorText) : std::string(curl->easy_strerror(code));
  } else {
    long status = 0;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = status;
  }
  release(t);

  if (t->streaming) {
    if (!failure && !t->headPosted) postHead(t);
    loop.post([t, failure = std::move(failure)]() mutable {
      if (!t->deliverable()) return;
      std::static_pointer_cast<Worker>(t->worker.lock())->complete(t, std::move(failure), nullptr);
    });
    return;
  }

  HttpResult result;
  if (failure) {
    result.failure = std::move(*failure);
  } else {
    result.response = std::move(t->response);
  }
  // The answer is decoded here, off the UI thread; only what decode made
  // crosses over.
  Decoded decoded = t->decode(std::move(result));
  loop.post([t, decoded = std::move(decoded)]() mutable {
    if (!t->deliverable()) return;
    std::static_pointer_cast<Worker>(t->worker.lock())->complete(t, std::nullopt, std::move(decoded));
  });
}

// Ends a request that never started (network thread).
void HttpClient::Worker::postFailure(const std::shared_ptr<HttpTransfer>& t, std::string failure) {
  Decoded decoded = t->streaming ? nullptr : t->decode(HttpResult{std::nullopt, failure});
  loop.post([t, failure = std::move(failure), decoded = std::move(decoded)]() mutable {
    if (!t->deliverable()) return;
    std::static_pointer_cast<Worker>(t->worker.lock())->complete(t, std::move(failure), std::move(decoded));
  });
}

// The request's last callback (UI thread): onEnd with the failure for a
// streamed request, done with what decode made for any other.
void HttpClient::Worker::complete(const std::shared_ptr<HttpTransfer>& t, std::optional<std::string> failure,
                                  Decoded decoded) {
  stopWatching(*t);
  t->finished = true;
  auto onEnd = std::move(t->handlers.onEnd);
  auto done = std::move(t->done);
  t->clearCallbacks();
  if (t->streaming) {
    if (onEnd) onEnd(std::move(failure));
    return;
  }
  if (done) done(std::move(decoded));
}

// Headers arrive line by line, for every answer on the way (interim answers
// and followed redirects too); each status line starts a new answer. A
// streamed request hears of the final answer as soon as its headers are in.
size_t HttpClient::Worker::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t length = size * count;
  if (t->cancelled) return 0;
  t->received += length;
  std::string_view line(data, length);

  if (line.rfind("HTTP/", 0) == 0) {
    t->response.headers.clear();
    t->response.status = 0;
    return length;
  }
  if (trim(line).empty()) {
    long status = 0;
    auto* worker = static_cast<Worker*>(t->network);
    worker->curl->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = status;
    bool interim = status >= 100 && status < 200;
    bool followed = status >= 300 && status < 400 && hasHeader(t->response.headers, "Location");
    if (t->streaming && !interim && !followed) worker->postHead(worker->active.at(t->easy));
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  t->response.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return length;
}

size_t HttpClient::Worker::onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t length = size * count;
  if (t->cancelled) return 0;
  t->received += length;
  if (t->streaming) return static_cast<Worker*>(t->network)->queueStreamData(t, data, length);
  if (t->response.body.size() + length > t->request.maxBodyBytes) {
    t->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  // Grown with kBodyPadding to spare, so a reader that reads ahead (the sync
  // page reader) takes the body where it is.
  std::string& body = t->response.body;
  if (body.capacity() < body.size() + length + kBodyPadding)
    body.reserve(std::max(body.capacity() * 2, body.size() + length + kBodyPadding));
  body.append(data, length);
  return length;
}

// Appends a piece of a streamed body to the backlog, queueing one delivery
// when none is queued. A full backlog pauses the transfer (curl keeps the
// piece and offers it again once the delivery has resumed it).
size_t HttpClient::Worker::queueStreamData(HttpTransfer* t, const char* data, size_t length) {
  std::shared_ptr<HttpTransfer> shared = active.at(t->easy);
  postHead(shared);
  {
    std::lock_guard lock(t->backlogMutex);
    if (!t->backlog.empty() && t->backlog.size() + length > kStreamBacklogBytes) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->backlog.append(data, length);
    if (t->deliveryQueued) return length;
    t->deliveryQueued = true;
  }
  loop.post([shared] {
    std::string piece;
    bool resume = false;
    {
      std::lock_guard lock(shared->backlogMutex);
      piece.swap(shared->backlog);
      shared->deliveryQueued = false;
      resume = std::exchange(shared->paused, false);
    }
    auto worker = std::static_pointer_cast<Worker>(shared->worker.lock());
    if (resume && worker) worker->resume(shared);
    if (!shared->deliverable() || !shared->handlers.onData) return;
    auto onData = shared->handlers.onData;  // a copy: the handler may cancel the request
    onData(piece);
  });
  return length;
}

// The idle rule: every idleTimeout, a request that has read no byte since the
// last look ends without a response.
void HttpClient::Worker::watch(const std::shared_ptr<HttpTransfer>& t) {
  std::chrono::milliseconds timeout = t->request.idleTimeout;
  if (timeout.count() <= 0) return;
  t->receivedAtCheck = t->received;
  std::weak_ptr<HttpTransfer> weak = t;
  t->idleTimer = loop.startTimer(timeout, [weak] {
    std::shared_ptr<HttpTransfer> t = weak.lock();
    if (!t) return;
    auto worker = std::static_pointer_cast<Worker>(t->worker.lock());
    if (!worker) return;
    worker->idleTimers.erase(t->idleTimer);
    t->idleTimer = 0;
    worker->checkIdle(t);
  });
  idleTimers.insert(t->idleTimer);
}

void HttpClient::Worker::checkIdle(const std::shared_ptr<HttpTransfer>& t) {
  if (!t->deliverable()) return;
  if (t->received != t->receivedAtCheck) return watch(t);

  std::string failure = "the server sent nothing for " + secondsText(t->request.idleTimeout);
  t->cancelled = true;  // the network thread stops reading; anything it posted is dropped
  cancel(t);
  Decoded decoded = t->streaming ? nullptr : t->decode(HttpResult{std::nullopt, failure});
  complete(t, std::move(failure), std::move(decoded));
}

void HttpClient::Worker::stopWatching(HttpTransfer& t) {
  if (t.idleTimer == 0) return;
  loop.cancelTimer(t.idleTimer);
  idleTimers.erase(t.idleTimer);
  t.idleTimer = 0;
}

void RequestHandle::cancel() {
  if (!transfer_ || transfer_->cancelled || transfer_->finished) return;
  transfer_->cancelled = true;
  transfer_->clearCallbacks();
  if (auto worker = std::static_pointer_cast<HttpClient::Worker>(transfer_->worker.lock())) {
    worker->stopWatching(*transfer_);
    worker->cancel(transfer_);
  }
}

bool RequestHandle::active() const { return transfer_ && transfer_->deliverable(); }

HttpClient::HttpClient(EventLoop& loop) : loop_(loop) {}

HttpClient::~HttpClient() {
  if (!worker_) return;
  worker_->quit();
  if (worker_->thread.joinable()) worker_->thread.join();
  for (TimerId timer : worker_->idleTimers) loop_.cancelTimer(timer);
  worker_->idleTimers.clear();
  // Everything still in flight is cancelled here, on the owner's thread, so
  // its callbacks are released where they were made.
  for (auto& [easy, t] : worker_->active) {
    t->cancelled = true;
    t->clearCallbacks();
    worker_->curl->multi_remove_handle(worker_->multi, easy);
    worker_->curl->easy_cleanup(easy);
    worker_->curl->slist_free_all(t->headerList);
    t->easy = nullptr;
    t->headerList = nullptr;
  }
  worker_->active.clear();
  for (auto& t : worker_->incoming) {
    t->cancelled = true;
    t->clearCallbacks();
  }
  worker_->incoming.clear();
  worker_->cancelled.clear();
}

RequestHandle HttpClient::send(HttpRequest request, std::function<void(HttpResult)> done) {
  return sendDecoded(
      std::move(request), [](HttpResult&& result) -> Decoded { return std::make_shared<HttpResult>(std::move(result)); },
      [done = std::move(done)](Decoded decoded) {
        if (done) done(std::move(*static_cast<HttpResult*>(decoded.get())));
      });
}

RequestHandle HttpClient::sendDecoded(HttpRequest request, std::function<Decoded(HttpResult&&)> decode,
                                      std::function<void(Decoded)> done) {
  auto t = std::make_shared<HttpTransfer>();
  t->request = std::move(request);
  t->decode = std::move(decode);
  t->done = std::move(done);
  return submit(std::move(t));
}

RequestHandle HttpClient::stream(HttpRequest request, HttpStreamHandlers handlers) {
  auto t = std::make_shared<HttpTransfer>();
  t->request = std::move(request);
  t->streaming = true;
  t->handlers = std::move(handlers);
  return submit(std::move(t));
}

RequestHandle HttpClient::submit(std::shared_ptr<HttpTransfer> t) {
  // libcurl and the network thread start with the first request.
  if (!worker_) {
    worker_ = std::make_shared<Worker>(loop_, curlLibrary());
    if (worker_->curl) worker_->thread = std::thread([w = worker_.get()] { w->run(); });
  }
  t->worker = worker_;
  t->network = worker_.get();
  worker_->watch(t);
  worker_->submit(t);
  return RequestHandle(std::move(t));
}

}  // namespace elvane
