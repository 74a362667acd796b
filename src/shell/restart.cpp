#include "shell/restart.h"

#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qv::shell {

std::expected<ProcessImage, std::string> current_process_image() {
  ProcessImage image;
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return std::unexpected("cannot read the executable's path");
  }
  image.executable.assign(path, static_cast<std::size_t>(length));
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return std::unexpected("cannot read the command line");
  const std::string cmdline{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Each argument ends in a NUL byte.
  for (std::size_t start = 0; start < cmdline.size();) {
    const auto end = cmdline.find('\0', start);
    image.arguments.push_back(cmdline.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (image.arguments.empty()) image.arguments.push_back(image.executable);
  return image;
}

std::string exec_process_image(const ProcessImage& image) {
  std::vector<char*> argv;
  for (const auto& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Output written so far belongs to this run, before the new one starts.
  std::fflush(nullptr);
  // The new program starts as a fresh start would: no signal blocked, and no
  // descriptor but the standard three (the display connection, sockets to the
  // web processes and open files all end here; the web processes then exit).
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(image.executable.c_str(), argv.data());
  const int error = errno;
  return std::string("cannot start ") + image.executable + ": " + std::strerror(error);
}

}  // namespace qv::shell
