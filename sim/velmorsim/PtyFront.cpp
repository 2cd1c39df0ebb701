// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmorsim/PtyFront.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace velmorsim {
namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
  const int saved = errno;
  const char c = 's';
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &c, 1);
  errno = saved;
}

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string readLink(const std::string &path) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return {};
  return std::string(buf, size_t(n));
}

std::string sysError(const std::string &what) { return what + ": " + std::strerror(errno); }

// The pty pair and the link to its slave; everything is undone in the destructor.
class Port {
public:
  ~Port() { close(); }

  bool open(const PtyConfig &cfg, std::string &error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return error = sysError("cannot open a pseudo-terminal"), false;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return error = sysError("cannot unlock the pseudo-terminal"), false;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return error = sysError("cannot name the pseudo-terminal"), false;
    slaveName_ = name;
    // Held open for our whole life: without it the master reports a hang-up whenever the
    // program closes the port, and the settings below would be lost.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return error = sysError("cannot open " + slaveName_), false;
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) return error = sysError("cannot read the terminal settings"), false;
    // Raw: otherwise the line discipline echoes bytes itself and mangles CR/LF and 0x7F.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) return error = sysError("cannot set raw mode"), false;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    char real[PATH_MAX];
    if (!realpath(cfg.dir.c_str(), real)) return error = sysError("cannot use the directory " + cfg.dir), false;
    struct stat st{};
    if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return error = std::string(real) + " is not a directory", false;
    link_ = std::string(real) + "/com" + std::to_string(cfg.port);

    // Never replace something the user made: only our own kind of link (to a pty) or one
    // whose target is gone.
    if (lstat(link_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return error = link_ + " exists and is not a link; remove it or choose another --port", false;
      const std::string target = readLink(link_);
      struct stat tst{};
      const bool dangling = stat(link_.c_str(), &tst) != 0;
      if (!dangling && target.rfind("/dev/pts/", 0) != 0)
        return error = link_ + " already links to " + target + "; remove it or choose another --port", false;
    }
    // A link that appears at once and whole: the program may be polling for it.
    const std::string tmp = std::string(real) + "/.com" + std::to_string(cfg.port) + ".velmor-sim." + std::to_string(getpid());
    ::unlink(tmp.c_str());
    if (symlink(slaveName_.c_str(), tmp.c_str()) != 0) return error = sysError("cannot create the link " + tmp), false;
    if (rename(tmp.c_str(), link_.c_str()) != 0) {
      error = sysError("cannot create the link " + link_);
      ::unlink(tmp.c_str());
      return false;
    }
    linked_ = true;
    return true;
  }

  // Remove the link only while it still points to our pty: another simulator may have taken
  // the name over since.
  void unlink() {
    if (linked_ && readLink(link_) == slaveName_) ::unlink(link_.c_str());
    linked_ = false;
  }

  void close() {
    unlink();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
  }

  // Bytes written but not yet read by the program. Closing the master throws them away.
  int unread() const {
    int n = 0;
    return ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
  }

  int master() const { return master_; }
  const std::string &link() const { return link_; }

private:
  int master_ = -1, slave_ = -1;
  std::string slaveName_, link_;
  bool linked_ = false;
};

struct Outgoing {
  char byte;
  double deadline;
};

} // namespace

int servePty(Instrument &instrument, const PtyConfig &config, std::ostream &out, std::ostream &err) {
  if (pipe(gSignalPipe) != 0) {
    err << "velmor-sim: " << sysError("cannot create a pipe") << std::endl;
    return 1;
  }
  fcntl(gSignalPipe[1], F_SETFL, fcntl(gSignalPipe[1], F_GETFL) | O_NONBLOCK);
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  Port port;
  std::string error;
  if (!port.open(config, error)) {
    err << "velmor-sim: " << error << std::endl;
    return 1;
  }
  out << port.link() << std::endl;

  const WireTiming timing = instrument.options().timing;
  const double charTime = timing.baud9600 ? 10.0 / 9600.0 : 0.0;
  std::deque<Outgoing> queue;
  double lastDeadline = 0.0;
  size_t notesShown = 0;
  int exitCode = 0;

  for (;;) {
    pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0}, {port.master(), POLLIN, 0}};
    timespec timeout{};
    timespec *timeoutPtr = nullptr;
    if (!queue.empty()) {
      const double wait = std::max(0.0, queue.front().deadline - now());
      timeout.tv_sec = time_t(wait);
      timeout.tv_nsec = long((wait - double(timeout.tv_sec)) * 1e9);
      timeoutPtr = &timeout;
      if (wait == 0.0) fds[1].events |= POLLOUT;
    }
    const int ready = ppoll(fds, 2, timeoutPtr, nullptr);
    if (ready < 0 && errno != EINTR) {
      err << "velmor-sim: " << sysError("poll failed") << std::endl;
      exitCode = 1;
      break;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) break; // SIGINT/SIGTERM

    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char buf[256];
      const ssize_t n = read(port.master(), buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        const double t = now();
        const std::string reply = instrument.feed(buf[i], t);
        // The byte needed its time to reach us and the echo needs as long to go back; what
        // follows queues up behind it on the line.
        const double earliest = t + 2.0 * charTime + timing.latencySeconds;
        for (char c : reply) {
          lastDeadline = std::max(earliest, lastDeadline + charTime);
          queue.push_back({c, lastDeadline});
        }
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // Should not happen while we hold the slave; avoid spinning if it does.
        struct timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
      }
    }

    const double t = now();
    while (!queue.empty() && queue.front().deadline <= t) {
      const ssize_t n = write(port.master(), &queue.front().byte, 1);
      if (n != 1) break; // the program is not reading: try again later
      queue.pop_front();
    }

    const auto &notes = instrument.notes();
    for (; notesShown < notes.size(); ++notesShown) err << "velmor-sim: " << notes[notesShown] << std::endl;

    if (instrument.vanished() && queue.empty()) {
      // Let the program read the last answer first: the fault is a port that disappears
      // after a command, not one that swallows its reply.
      // Written bytes reach the slave's queue a moment later, hence the pause before looking.
      struct timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
      for (int i = 0; i < 200 && port.unread() > 0; ++i) nanosleep(&pause, nullptr);
      port.close();
      err << "velmor-sim: the port vanished after " << instrument.commandLog().size() << " commands, as asked"
          << std::endl;
      break;
    }
  }
  port.close();
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
  return exitCode;
}

} // namespace velmorsim
