#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

namespace elvane::host {

namespace {

// A hand-over message is a path and a few arguments; anything far larger is not one of ours.
constexpr std::size_t kMaxMessage = 1 << 20;

std::string errorText(int error) { return std::strerror(error); }

bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The user on the other end of a connected local socket; nullopt when unknown.
std::optional<uid_t> peerUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

bool isOurUser(int fd) {
  auto user = peerUser(fd);
  return user && *user == ::geteuid();
}

// Holds an exclusive flock on a file beside the socket for as long as it lives.
// /tmp is shared, so the file is used only when it is a regular file of our own
// user that nobody else can open (anyone who can read it could hold the lock),
// and another holder is waited for only up to `wait`.
class LockFile {
 public:
  LockFile(const std::string& path, std::chrono::milliseconds wait) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
      error_ = errno == ELOOP ? "the lock file is a symbolic link" : errorText(errno);
      return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      error_ = errorText(errno);
    } else if (!S_ISREG(status.st_mode)) {
      error_ = "the lock file is not a regular file";
    } else if (status.st_uid != ::geteuid()) {
      error_ = "the lock file belongs to another user";
    } else if ((status.st_mode & 077) != 0) {
      error_ = "the lock file is open to other users";
    }
    if (!error_.empty()) {
      release();
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        error_ = errno == EWOULDBLOCK ? "the lock is held by another copy for too long" : errorText(errno);
        release();
        return;
      }
      ::usleep(10'000);
    }
  }
  ~LockFile() { release(); }  // closing releases the lock
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Why the lock is not held; empty while it is.
  const std::string& error() const { return error_; }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::string error_;
};

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string singleInstanceSocketPath(std::string_view applicationId) {
  std::string name(applicationId);
  for (char& c : name) {
    if (c == '-' || c == '.') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

std::string encodeHandOver(const HandOver& handOver) {
  std::string message = handOver.workingDirectory;
  message.append(2, '\0');
  for (std::size_t i = 0; i < handOver.arguments.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message += handOver.arguments[i];
  }
  return message;
}

HandOver decodeHandOver(std::string_view message) {
  HandOver handOver;
  auto split = message.find(std::string_view("\0\0", 2));
  if (split == std::string_view::npos) {
    handOver.workingDirectory = std::string(message);
    return handOver;
  }
  handOver.workingDirectory = std::string(message.substr(0, split));
  std::string_view rest = message.substr(split + 2);
  if (rest.empty()) return handOver;
  for (;;) {
    auto zero = rest.find('\0');
    handOver.arguments.emplace_back(rest.substr(0, zero));
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }
  return handOver;
}

SingleInstance::SingleInstance(std::string socketPath, SecondLaunchHandler onSecondLaunch, DiagnosticLog log,
                               std::chrono::milliseconds lockWait)
    : socketPath_(std::move(socketPath)),
      onSecondLaunch_(std::move(onSecondLaunch)),
      log_(std::move(log)),
      lockWait_(lockWait) {}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    char stop = 's';
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
    listener_.join();
  }
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
}

SingleInstance::Role SingleInstance::start(const HandOver& ourLaunch) {
  sockaddr_un address;
  if (!fillAddress(socketPath_, address)) {
    log_("single_instance failed to notify - launching normally: socket path too long");
    return Role::Unlocked;
  }
  LockFile lock(socketPath_ + ".lock", lockWait_);
  if (!lock.error().empty()) {
    log_("single_instance failed to notify - launching normally: " + lock.error());
    return Role::Unlocked;
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    log_("single_instance failed to notify - launching normally: " + errorText(errno));
    return Role::Unlocked;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // /tmp is shared: our arguments (deep links among them) go only to a copy of our own user.
    if (!isOurUser(fd)) {
      ::close(fd);
      log_("single_instance failed to notify - launching normally: the socket belongs to another user");
      return Role::Unlocked;
    }
    sendAll(fd, encodeHandOver(ourLaunch));
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    return Role::HandedOver;
  }
  int error = errno;
  if (error != ENOENT && error != ECONNREFUSED) {
    ::close(fd);
    log_("single_instance failed to notify - launching normally: " + errorText(error));
    return Role::Unlocked;
  }

  // First instance: a file left behind by a copy that crashed refuses connections; replace it.
  ::unlink(socketPath_.c_str());
  // Only our own user may connect: the socket is ours alone from the moment it exists.
  const mode_t previousMask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previousMask);
  if (!bound || ::listen(fd, 8) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    log_("single_instance failed to notify - launching normally: " + errorText(errno));
    ::close(fd);
    return Role::Unlocked;
  }
  listenFd_ = fd;
  listener_ = std::thread([this, fd] { listen(fd); });
  return Role::First;
}

void SingleInstance::listen(int listenFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (isOurUser(connection)) {
      receive(connection);
    } else {
      log_("single_instance failed to be notified: the sender belongs to another user");
    }
    ::close(connection);
  }
}

void SingleInstance::receive(int connectionFd) {
  std::string message;
  char buffer[4096];
  for (;;) {
    // A sender that never closes must not hold the listener forever.
    pollfd fds[2] = {{connectionFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, 5000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0) {
      log_("single_instance failed to be notified: " +
           (ready == 0 ? std::string("timed out") : errorText(errno)));
      return;
    }
    ssize_t n = ::read(connectionFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      log_("single_instance failed to be notified: " + errorText(errno));
      return;
    }
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
    if (message.size() > kMaxMessage) {
      log_("single_instance failed to be notified: message too large");
      return;
    }
  }
  if (!isUtf8(message)) {
    log_("single_instance failed to be notified: stream did not contain valid UTF-8");
    return;
  }
  HandOver handOver = decodeHandOver(message);
  onSecondLaunch_(std::move(handOver.arguments), std::move(handOver.workingDirectory));
}

}  // namespace elvane::host
