#pragma once
// Starting the program again in place of the running process: the same
// process, the same path and the same arguments, after an update replaced the
// file behind that path.

#include <expected>
#include <string>
#include <vector>

namespace qv::shell {

struct ProcessImage {
  std::string executable;  // the running file's path, links resolved
  std::vector<std::string> arguments;  // as the process was started, the program name first
};

// What this process was started as. Taken at start-up: once an update has
// replaced the file, the running one no longer has a path.
std::expected<ProcessImage, std::string> current_process_image();

// Replaces the process by `image`. Returns only when that failed, with the reason.
std::string exec_process_image(const ProcessImage& image);

}  // namespace qv::shell
