// A fault shim for the end-to-end tests on Linux. Preloaded into the program (LD_PRELOAD), it
// makes a chosen system call fail, or stops or signals the program at it, so that a test reaches
// the window of a failed call or a signal at the same point on every run.
//
// KESTRIN_FAULTS holds rules separated by ';', without spaces: <call>[<text>]:<n>:<action>
//
//   <call>    open write read fsync fdatasync close link rename unlink fchmod fchown flock mkdir
//             rmdir
//   [<text>]  optional. With it, a call counts when one of its paths contains <text> (for a call
//             on a descriptor: the path that the descriptor was opened with). Without it, a call
//             counts when the last component of one of its paths begins with ".kestrin-": the
//             program's temporary files and the second names of its old files. open counts only
//             opens that may create a file (O_CREAT) unless a <text> is given; then it counts
//             every open of a matching path, so that "open[map.xml]" reaches the map.
//             <text> holds no ']' and no ';' and at most 255 characters.
//   <n>       the count, from 1, of the rule's counted calls at which it fires, or '*' for every
//             one. Each rule counts on its own, whatever the call's outcome.
//   <action>  an errno name (EIO, ENOSPC ...): the call is not made and fails with that error,
//             except close, which closes the descriptor all the same, as Linux does when close
//             fails, and then reports the error.
//             A signal name (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL, SIGPIPE, SIGUSR1, SIGUSR2,
//             SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR): sent to the process
//             just before the call, which is then made if the process lives on.
//             stop: SIGSTOP just before the call.
//             short: a read or a write is made for half its bytes (at least one), as a read of
//             over 2 GiB on Linux or a write that a signal cuts short is.
//             A signal name or stop with '+' (SIGINT+, stop+): the same right after the call,
//             when it succeeded.
//
// At most 32 rules; an empty or missing KESTRIN_FAULTS holds none. When several rules fire on
// one call, the signals go in the rules' order and the first errno wins. A rule the shim cannot
// read ends the program at its start with one line on stderr and exit code 125, so that a typo
// cannot pass for a fault that never came.
//
// The entry points, by call: open: open open64 openat openat64 creat creat64 __open_2
// __open64_2 __openat_2 __openat64_2; write: write pwrite pwrite64; read: read pread pread64;
// link: link linkat; rename: rename renameat renameat2; unlink: unlink, unlinkat without
// AT_REMOVEDIR, remove; rmdir: rmdir, unlinkat with AT_REMOVEDIR; the others their own name.
// Descriptors are known by the opens above: copies made by dup or fcntl,
// files that the C library opens inside itself (fopen) and descriptors above 4095 are not seen.
//
// What a wrapper does on the way is async-signal-safe: atomics, fixed tables, kill.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" {
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);
}

namespace {

enum Call {
  kOpen,
  kWrite,
  kRead,
  kFsync,
  kFdatasync,
  kClose,
  kLink,
  kRename,
  kUnlink,
  kFchmod,
  kFchown,
  kFlock,
  kMkdir,
  kRmdir,
  kCalls
};

constexpr std::string_view kCallNames[kCalls] = {"open",   "write", "read",   "fsync",  "fdatasync",
                                                 "close",  "link",  "rename", "unlink", "fchmod",
                                                 "fchown", "flock", "mkdir",  "rmdir"};

bool OnDescriptor(Call call) {
  return call != kOpen && call != kLink && call != kRename && call != kUnlink && call != kMkdir &&
         call != kRmdir;
}

struct Name {
  std::string_view name;
  int value;
};

constexpr Name kErrors[] = {
    {"EPERM", EPERM},     {"ENOENT", ENOENT},
    {"EINTR", EINTR},     {"EIO", EIO},
    {"ENXIO", ENXIO},     {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},   {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},   {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},   {"EXDEV", EXDEV},
    {"ENODEV", ENODEV},   {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},   {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},   {"EMFILE", EMFILE},
    {"ETXTBSY", ETXTBSY}, {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},   {"EROFS", EROFS},
    {"EMLINK", EMLINK},   {"ENAMETOOLONG", ENAMETOOLONG},
    {"ENOSYS", ENOSYS},   {"ENOTEMPTY", ENOTEMPTY},
    {"ELOOP", ELOOP},     {"EOVERFLOW", EOVERFLOW},
    {"EDQUOT", EDQUOT},   {"ESTALE", ESTALE},
};

constexpr Name kSignals[] = {
    {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT}, {"SIGKILL", SIGKILL},
    {"SIGPIPE", SIGPIPE},     {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
    {"SIGTERM", SIGTERM},     {"SIGXFSZ", SIGXFSZ}, {"stop", SIGSTOP},    {"SIGXCPU", SIGXCPU},
    {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGIO", SIGIO},     {"SIGPWR", SIGPWR},
};

constexpr int kMaxRules = 32; // one bit each in a descriptor's mask
constexpr int kMaxText = 255;
constexpr int kMaxFds = 4096;

struct Rule {
  Call call = kOpen;
  char text[kMaxText + 1] = {}; // empty: the temporary files
  unsigned long n = 0;          // 0: every call
  int error = 0;                // else a signal
  int signal = 0;
  bool after = false;
  bool shorten = false;
  std::atomic<unsigned long> counted{0};
};

// The shim's state lives for the process: the rules are read once, before main, and only their
// counts and the descriptors' masks change afterwards.
Rule rules[kMaxRules];
int ruleCount = 0;
std::uint32_t rulesOf[kCalls] = {};
std::atomic<std::uint32_t> fdRules[kMaxFds] = {}; // the fd-call rules whose path an fd has

// The next definition of a C library function: the C library's, or a sanitizer's in front of it.
void *Next(std::atomic<void *> &slot, const char *name) {
  void *f = slot.load(std::memory_order_acquire);
  if (!f) {
    f = dlsym(RTLD_NEXT, name);
    slot.store(f, std::memory_order_release);
  }
  return f;
}

#define NEXT(name)                                                                                 \
  ([] {                                                                                            \
    static std::atomic<void *> slot{nullptr};                                                      \
    return reinterpret_cast<decltype(&::name)>(Next(slot, #name));                                 \
  }())

int Fail(int error) {
  errno = error;
  return -1;
}

bool Temporary(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return std::strncmp(slash ? slash + 1 : path, ".kestrin-", 9) == 0;
}

bool PathMatches(const Rule &rule, const char *path) {
  return path && (rule.text[0] ? std::strstr(path, rule.text) != nullptr : Temporary(path));
}

std::uint32_t PathRules(Call call, const char *path, const char *other = nullptr) {
  std::uint32_t matching = 0;
  for (std::uint32_t bits = rulesOf[call]; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    if (PathMatches(rules[r], path) || PathMatches(rules[r], other))
      matching |= 1u << r;
  }
  return matching;
}

std::uint32_t OpenRules(const char *path, int flags) {
  std::uint32_t matching = 0;
  for (std::uint32_t bits = rulesOf[kOpen]; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    if (PathMatches(rules[r], path) && (rules[r].text[0] || (flags & O_CREAT) != 0))
      matching |= 1u << r;
  }
  return matching;
}

std::uint32_t FdRules(Call call, int fd) {
  if (fd < 0 || fd >= kMaxFds)
    return 0;
  return fdRules[fd].load(std::memory_order_acquire) & rulesOf[call];
}

void Track(int fd, const char *path) {
  if (fd < 0 || fd >= kMaxFds)
    return;
  std::uint32_t matching = 0;
  for (int r = 0; r < ruleCount; ++r)
    if (OnDescriptor(rules[r].call) && PathMatches(rules[r], path))
      matching |= 1u << r;
  fdRules[fd].store(matching, std::memory_order_release);
}

void Untrack(int fd) {
  if (fd >= 0 && fd < kMaxFds)
    fdRules[fd].store(0, std::memory_order_release);
}

void Send(int signal) {
  const int saved = errno;
  kill(getpid(), signal);
  errno = saved;
}

// One intercepted call: counts it for the rules that match it and sends the signals that come
// before it; Error() is the errno it is to fail with, After() finishes a call that was made.
class Hook {
public:
  explicit Hook(std::uint32_t matching) {
    for (std::uint32_t bits = matching; bits; bits &= bits - 1) {
      const int r = std::countr_zero(bits);
      Rule &rule = rules[r];
      const unsigned long count = rule.counted.fetch_add(1, std::memory_order_relaxed) + 1;
      if (rule.n != 0 && count != rule.n)
        continue;
      if (rule.after)
        after_ |= 1u << r;
      else if (rule.error != 0 && error_ == 0)
        error_ = rule.error;
      else if (rule.shorten)
        short_ = true;
      else if (rule.error == 0)
        Send(rule.signal);
    }
  }
  int Error() const { return error_; }
  std::size_t Size(std::size_t size) const { return short_ && size > 1 ? size / 2 : size; }
  template <class T> T After(T result) const {
    if (result != -1)
      for (std::uint32_t bits = after_; bits; bits &= bits - 1)
        Send(rules[std::countr_zero(bits)].signal);
    return result;
  }

private:
  std::uint32_t after_ = 0;
  int error_ = 0;
  bool short_ = false;
};

// --- reading the rules

void Refuse(std::string_view rule, const char *why) {
  const auto put = [](std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = NEXT(write)(2, text.data(), text.size());
      if (written <= 0)
        return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  };
  put("kestrin fault shim: cannot read the rule \"");
  put(rule);
  put("\" in KESTRIN_FAULTS: ");
  put(why);
  put("\n");
  _exit(125);
}

template <std::size_t N> const Name *Find(const Name (&names)[N], std::string_view name) {
  for (const Name &entry : names)
    if (entry.name == name)
      return &entry;
  return nullptr;
}

void ReadRule(std::string_view text, Rule &rule) {
  if (text.empty())
    Refuse(text, "a rule is empty");
  const std::size_t nameEnd = text.find_first_of("[:");
  const std::string_view name = text.substr(0, nameEnd);
  int call = 0;
  while (call < kCalls && kCallNames[call] != name)
    ++call;
  if (call == kCalls)
    Refuse(text, "no such call");
  rule.call = static_cast<Call>(call);
  std::string_view rest = text.substr(nameEnd == std::string_view::npos ? text.size() : nameEnd);
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
      Refuse(text, "the path text has no ']'");
    const std::string_view filter = rest.substr(1, close - 1);
    if (filter.empty() || filter.size() > kMaxText)
      Refuse(text, "the path text is empty or longer than 255 characters");
    filter.copy(rule.text, filter.size());
    rest.remove_prefix(close + 1);
  }
  if (!rest.starts_with(':'))
    Refuse(text, "expected ':' after the call");
  rest.remove_prefix(1);
  const std::size_t countEnd = rest.find(':');
  if (countEnd == std::string_view::npos)
    Refuse(text, "expected ':' after the count");
  const std::string_view count = rest.substr(0, countEnd);
  if (count != "*") {
    if (count.empty() || count.size() > 9 || count[0] == '0' ||
        count.find_first_not_of("0123456789") != std::string_view::npos)
      Refuse(text, "the count is neither '*' nor a number from 1");
    for (const char digit : count)
      rule.n = rule.n * 10 + static_cast<unsigned long>(digit - '0');
  }
  std::string_view action = rest.substr(countEnd + 1);
  rule.after = action.ends_with('+');
  if (rule.after)
    action.remove_suffix(1);
  if (const Name *error = Find(kErrors, action)) {
    if (rule.after)
      Refuse(text, "an errno takes no '+'");
    rule.error = error->value;
  } else if (const Name *signal = Find(kSignals, action)) {
    rule.signal = signal->value;
  } else if (action == "short") {
    if (rule.after || (rule.call != kRead && rule.call != kWrite))
      Refuse(text, "only a read or a write is made short, and without '+'");
    rule.shorten = true;
  } else {
    Refuse(text, "no such errno or signal");
  }
}

__attribute__((constructor)) void ReadRules() {
  const char *faults = getenv("KESTRIN_FAULTS");
  if (!faults || !*faults)
    return;
  std::string_view list(faults);
  for (;;) {
    const std::size_t end = list.find(';');
    const std::string_view text = list.substr(0, end);
    if (ruleCount == kMaxRules)
      Refuse(text, "more than 32 rules");
    ReadRule(text, rules[ruleCount]);
    rulesOf[rules[ruleCount].call] |= 1u << ruleCount;
    ++ruleCount;
    if (end == std::string_view::npos)
      break;
    list.remove_prefix(end + 1);
  }
}

// --- the wrappers

template <class Open> int Opened(const char *path, int flags, Open open) {
  const Hook hook(OpenRules(path, flags));
  if (hook.Error())
    return Fail(hook.Error());
  const int fd = open();
  if (fd >= 0)
    Track(fd, path);
  return hook.After(fd);
}

bool TakesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

template <class Do> auto OnFd(Call call, int fd, Do call_) -> decltype(call_()) {
  const Hook hook(FdRules(call, fd));
  if (hook.Error())
    return Fail(hook.Error());
  return hook.After(call_());
}

// A read or a write, which a rule may make short.
template <class Do> ssize_t OnBytes(Call call, int fd, size_t size, Do call_) {
  const Hook hook(FdRules(call, fd));
  if (hook.Error())
    return Fail(hook.Error());
  return hook.After(call_(hook.Size(size)));
}

template <class Do> int OnPaths(Call call, const char *path, const char *other, Do call_) {
  const Hook hook(PathRules(call, path, other));
  if (hook.Error())
    return Fail(hook.Error());
  return hook.After(call_());
}

} // namespace

#define MODE_ARG(flags)                                                                            \
  mode_t mode = 0;                                                                                 \
  if (TakesMode(flags)) {                                                                          \
    va_list args;                                                                                  \
    va_start(args, flags);                                                                         \
    mode = va_arg(args, mode_t);                                                                   \
    va_end(args);                                                                                  \
  }

extern "C" {

int open(const char *path, int flags, ...) {
  MODE_ARG(flags)
  return Opened(path, flags, [&] { return NEXT(open)(path, flags, mode); });
}

int open64(const char *path, int flags, ...) {
  MODE_ARG(flags)
  return Opened(path, flags, [&] { return NEXT(open64)(path, flags, mode); });
}

int openat(int dirfd, const char *path, int flags, ...) {
  MODE_ARG(flags)
  return Opened(path, flags, [&] { return NEXT(openat)(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char *path, int flags, ...) {
  MODE_ARG(flags)
  return Opened(path, flags, [&] { return NEXT(openat64)(dirfd, path, flags, mode); });
}

int creat(const char *path, mode_t mode) {
  return Opened(path, O_CREAT, [&] { return NEXT(creat)(path, mode); });
}

int creat64(const char *path, mode_t mode) {
  return Opened(path, O_CREAT, [&] { return NEXT(creat64)(path, mode); });
}

int __open_2(const char *path, int flags) {
  return Opened(path, flags, [&] { return NEXT(__open_2)(path, flags); });
}

int __open64_2(const char *path, int flags) {
  return Opened(path, flags, [&] { return NEXT(__open64_2)(path, flags); });
}

int __openat_2(int dirfd, const char *path, int flags) {
  return Opened(path, flags, [&] { return NEXT(__openat_2)(dirfd, path, flags); });
}

int __openat64_2(int dirfd, const char *path, int flags) {
  return Opened(path, flags, [&] { return NEXT(__openat64_2)(dirfd, path, flags); });
}

ssize_t write(int fd, const void *bytes, size_t size) {
  return OnBytes(kWrite, fd, size, [&](size_t part) { return NEXT(write)(fd, bytes, part); });
}

ssize_t pwrite(int fd, const void *bytes, size_t size, off_t at) {
  return OnBytes(kWrite, fd, size, [&](size_t part) { return NEXT(pwrite)(fd, bytes, part, at); });
}

ssize_t pwrite64(int fd, const void *bytes, size_t size, off64_t at) {
  return OnBytes(kWrite, fd, size,
                 [&](size_t part) { return NEXT(pwrite64)(fd, bytes, part, at); });
}

ssize_t read(int fd, void *room, size_t size) {
  return OnBytes(kRead, fd, size, [&](size_t part) { return NEXT(read)(fd, room, part); });
}

ssize_t pread(int fd, void *room, size_t size, off_t at) {
  return OnBytes(kRead, fd, size, [&](size_t part) { return NEXT(pread)(fd, room, part, at); });
}

ssize_t pread64(int fd, void *room, size_t size, off64_t at) {
  return OnBytes(kRead, fd, size, [&](size_t part) { return NEXT(pread64)(fd, room, part, at); });
}

int fsync(int fd) {
  return OnFd(kFsync, fd, [&] { return NEXT(fsync)(fd); });
}

int fdatasync(int fd) {
  return OnFd(kFdatasync, fd, [&] { return NEXT(fdatasync)(fd); });
}

int fchmod(int fd, mode_t mode) {
  return OnFd(kFchmod, fd, [&] { return NEXT(fchmod)(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
  return OnFd(kFchown, fd, [&] { return NEXT(fchown)(fd, owner, group); });
}

// The mask goes before the descriptor, so that no other thread's open of the same number loses
// its own.
int close(int fd) {
  const Hook hook(FdRules(kClose, fd));
  Untrack(fd);
  const int closed = NEXT(close)(fd);
  if (hook.Error())
    return Fail(hook.Error());
  return hook.After(closed);
}

int link(const char *from, const char *to) {
  return OnPaths(kLink, from, to, [&] { return NEXT(link)(from, to); });
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  return OnPaths(kLink, from, to, [&] { return NEXT(linkat)(fromDir, from, toDir, to, flags); });
}

int rename(const char *from, const char *to) {
  return OnPaths(kRename, from, to, [&] { return NEXT(rename)(from, to); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  return OnPaths(kRename, from, to, [&] { return NEXT(renameat)(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  return OnPaths(kRename, from, to,
                 [&] { return NEXT(renameat2)(fromDir, from, toDir, to, flags); });
}

int unlink(const char *path) {
  return OnPaths(kUnlink, path, nullptr, [&] { return NEXT(unlink)(path); });
}

int unlinkat(int dir, const char *path, int flags) {
  return OnPaths((flags & AT_REMOVEDIR) != 0 ? kRmdir : kUnlink, path, nullptr,
                 [&] { return NEXT(unlinkat)(dir, path, flags); });
}

int rmdir(const char *path) {
  return OnPaths(kRmdir, path, nullptr, [&] { return NEXT(rmdir)(path); });
}

int mkdir(const char *path, mode_t mode) {
  return OnPaths(kMkdir, path, nullptr, [&] { return NEXT(mkdir)(path, mode); });
}

int flock(int fd, int operation) {
  return OnFd(kFlock, fd, [&] { return NEXT(flock)(fd, operation); });
}

int remove(const char *path) {
  return OnPaths(kUnlink, path, nullptr, [&] { return NEXT(remove)(path); });
}

} // extern "C"
