/*
 * Wraps POSIX file calls in ErrorOr results whose messages read as operation, path and lowercased
 * system reason. cleanPath handles paths as text, and joinPath, dirName and absPath pass their
 * results through it. walk is a depth-first, preorder traversal with its own stack of frames, each
 * holding a directory's sorted listing and the index of the next entry; symbolic links are
 * reported but not entered.
 */
#include "internal/platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::platform {

namespace {

// strerror_r exists in two shapes; both are handled without a shared buffer.
[[maybe_unused]] const char* pickMessage(int result, const char* buf) { return result == 0 ? buf : nullptr; }
// Overloads pick by strerror_r's return type: the int form fills buf and gives 0 on success, the
// char* form may return a pointer other than buf.
[[maybe_unused]] const char* pickMessage(const char* result, const char*) { return result; }

std::string osMessage(int err) {
  char buf[256];
  buf[0] = '\0';
  const char* text = pickMessage(strerror_r(err, buf, sizeof buf), buf);
  // An unknown or empty description falls back to the number, as in errno 1234.
  std::string message = text != nullptr && text[0] != '\0' ? std::string(text) : "errno " + std::to_string(err);
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] - 'A' + 'a');
  return message;
}

// Paths with a NUL byte cannot reach the system; they fail as EINVAL.
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  s.isDir = S_ISDIR(st.st_mode);
  s.isRegular = S_ISREG(st.st_mode);
  s.isSymlink = S_ISLNK(st.st_mode);
  return s;
}

ErrorOr<FileStatus> statWith(std::string_view op, const std::string& path, bool follow) {
  if (hasNul(path)) return fileError(op, path, EINVAL);
  struct stat st;
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return fileError(op, path, errno);
  return statusOf(st);
}

ErrorOr<std::string> currentDirectory() {
  // $PWD when it names the working directory, so a directory reached
  // through a symbolic link keeps the name it was entered by; else getcwd.
  struct stat dot;
  // The device and inode of . identify the working directory; $PWD is used only when it is
  // absolute and names that same pair, so a stale value falls through to getcwd.
  if (::stat(".", &dot) == 0) {
    const char* pwd = std::getenv("PWD");
    struct stat named;
    if (pwd != nullptr && pwd[0] == '/' && ::stat(pwd, &named) == 0 && named.st_dev == dot.st_dev &&
        named.st_ino == dot.st_ino) {
      return std::string(pwd);
    }
  }
  std::vector<char> buf(4096);
  while (true) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    // ERANGE means the buffer was short; it doubles from 4096 bytes and the call gives up once a
    // buffer over 1 MiB has failed.
    if (errno != ERANGE || buf.size() > (1u << 20)) return makeError("getwd: " + osMessage(errno));
    buf.resize(buf.size() * 2);
  }
}

struct DirEntry {
  std::string name;
  bool isDir = false;
  bool isSymlink = false;
};

// The entries of a directory in bytewise order of their names; a failure
// to open or to read it comes back as the error, with what was read so far.
std::vector<DirEntry> listDirectory(const std::string& path, std::optional<Error>& error) {
  std::vector<DirEntry> entries;
  if (hasNul(path)) {
    error = fileError("open", path, EINVAL);
    return entries;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    error = fileError("open", path, errno);
    return entries;
  }
  while (true) {
    // readdir returns null both at the end and on error, and only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) error = fileError("readdirent", path, errno);
      break;
    }
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    DirEntry e;
    e.name = std::string(name);
    // Some file systems leave the type unset; lstat on the joined path then classes the entry
    // without following a link.
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      std::string full = joinPath(path, e.name);
      if (::lstat(full.c_str(), &st) != 0) continue;  // gone since it was listed
      e.isDir = S_ISDIR(st.st_mode);
      e.isSymlink = S_ISLNK(st.st_mode);
    } else {
      e.isDir = d->d_type == DT_DIR;
      e.isSymlink = d->d_type == DT_LNK;
    }
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

// Builds "op path: reason", as "open /no/such: no such file or directory" for ENOENT.
Error fileError(std::string_view op, std::string_view path, int err) {
  std::string message;
  message.reserve(op.size() + path.size() + 40);
  message.append(op);
  message.push_back(' ');
  message.append(path);
  message.append(": ");
  message.append(osMessage(err));
  return Error{std::move(message)};
}

ErrorOr<std::string> readFile(const std::string& path) {
  if (hasNul(path)) return fileError("open", path, EINVAL);
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, O_CLOEXEC keeps the
    // descriptor from programs run by exec, and an open interrupted by a signal is retried.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fileError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Error error = fileError("stat", path, errno);
    ::close(fd);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fileError("read", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return makeError("read " + path + ": not a regular file");
  }
  std::string data;
  // The size is a hint: the file may grow or shrink while it is read.
  size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
  data.resize(capacity);
  size_t used = 0;
  while (true) {
    if (used == data.size()) data.resize(data.size() * 2);
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error error = fileError("read", path, errno);
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(used);
  return data;
}

ErrorOr<FileStatus> statPath(const std::string& path) { return statWith("stat", path, true); }

ErrorOr<FileStatus> lstatPath(const std::string& path) { return statWith("lstat", path, false); }

// Repeated slashes and . elements vanish and .. removes the element before it; a rooted path
// cannot climb above /, a relative one keeps leading .. elements. For a/../../b, a is written then
// removed, the second .. has nothing to remove and is kept, giving ../b; an empty result becomes .
// .
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] cannot be backtracked by ".."
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..", 2);
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      size_t start = r;
      while (r < n && path[r] != '/') ++r;
      out.append(path.substr(start, r - start));
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

ErrorOr<std::string> absPath(std::string_view path) {
  // A relative path is joined to the working directory and cleaned, so absPath("..") in /a/b gives
  // /a.
  if (!path.empty() && path[0] == '/') return cleanPath(path);
  ErrorOr<std::string> wd = currentDirectory();
  if (!wd.ok()) return wd.error();
  return joinPath(wd.value(), path);
}

std::optional<std::string> workingDirectory() {
  ErrorOr<std::string> wd = currentDirectory();
  if (!wd.ok()) return std::nullopt;
  return std::move(wd).value();
}

std::optional<std::string> executablePath() {
  std::vector<char> buf(4096);
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink does not terminate the text and silently truncates, so a result filling the buffer
    // is retried with twice the room.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      constexpr std::string_view kDeleted = " (deleted)";
      // Linux appends " (deleted)" to the link once the executable file is removed; the suffix is
      // dropped.
      if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
      }
      return path;
    }
    if (buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir);
  joined.push_back('/');
  joined.append(name);
  return cleanPath(joined);
}

// Everything up to the last slash, cleaned: a/b/c gives a/b, /x gives /, and a name without a
// slash gives . .
std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return cleanPath("");
  return cleanPath(path.substr(0, slash + 1));
}

// Trailing slashes are ignored: /a/b// gives b, slashes only give /, and an empty path gives . .
std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

// The search stops at the last slash, so a.b/c has no extension and c.tar.gz gives .gz.
std::string extension(std::string_view path) {
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

void walk(const std::string& start, const std::function<WalkAction(const WalkEntry&)>& visit) {
  WalkEntry entry;
  entry.path = start;
  entry.name = baseName(start);
  // Examined with lstat, so a start that is a symbolic link is reported as one and not entered.
  ErrorOr<FileStatus> status = lstatPath(start);
  if (!status.ok()) {
    // A start that cannot be examined is visited once with its error, and the walk ends.
    entry.error = status.error();
    visit(entry);
    return;
  }
  entry.isDir = status.value().isDir;
  entry.isSymlink = status.value().isSymlink;

  // One frame per directory being listed: the walk keeps its own stack.
  struct Frame {
    std::string path;
    std::vector<DirEntry> entries;
    size_t next = 0;
  };
  std::vector<Frame> frames;

  // Visits one entry and, for a directory the visitor enters, lists it onto
  // the stack. False when the walk must stop.
  auto enter = [&](WalkEntry& e) -> bool {
    WalkAction action = visit(e);
    if (action == WalkAction::Stop) return false;
    if (!e.isDir || action == WalkAction::SkipDir) return true;
    std::optional<Error> error;
    std::vector<DirEntry> entries = listDirectory(e.path, error);
    // A failed listing is reported by a second visit with error set; unless that visit stops or
    // skips, the entries read before the failure are still walked.
    if (error) {
      e.error = std::move(error);
      action = visit(e);
      if (action == WalkAction::Stop) return false;
      if (action == WalkAction::SkipDir) return true;
    }
    frames.push_back(Frame{e.path, std::move(entries), 0});
    return true;
  };

  if (!enter(entry)) return;
  while (!frames.empty()) {
    // top and d point into frames, which enter may grow and reallocate, so the child is filled
    // from them before enter is called.
    Frame& top = frames.back();
    if (top.next == top.entries.size()) {
      frames.pop_back();
      continue;
    }
    DirEntry& d = top.entries[top.next++];
    WalkEntry child;
    child.path = joinPath(top.path, d.name);
    child.name = std::move(d.name);
    child.isDir = d.isDir;
    child.isSymlink = d.isSymlink;
    if (!enter(child)) return;
  }
}

}  // namespace kiv::platform
