// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes writes fail in a test: files may not grow past `bytes` while the object lives. As
// root no folder refuses a write, so this is how a test runs into a failing disk; the write
// gets EFBIG (a short write first) instead of the SIGXFSZ signal.
#include <csignal>
#include <sys/resource.h>

struct FileSizeLimit {
  rlimit old{};
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit now = old;
    now.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};
