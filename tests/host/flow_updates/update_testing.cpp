/*
 * Supplies signed envelopes, sample documents, scratch folders and ways to make file writes fail
 * for the update tests. Signing goes through sign_all, which hands a batch file to a node script
 * and reads the envelopes from its output; sign and sign_json are thin layers over it. Problems
 * are reported as test failures rather than thrown, and the caller then gets an empty or null
 * value. The guard classes change a file flag or a process limit and put it back in their
 * destructors, so their lifetime sets how long the effect lasts.
 */
#include "update_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qv::update_testing {

namespace fs = std::filesystem;

std::vector<std::string> sign_all(const Json& requests) {
  // Lives until the function returns, so the batch file is still there while the tool runs.
  TempFolder scratch;
  const fs::path batch = scratch / "requests.json";
  write_file(batch, support::to_compact_json(requests));
  const std::string command =
      "node '" QV_SOURCE_DIR "/tools/sign-envelope.js' --batch '" + batch.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "could not start " << command;
    return {};
  }
  std::string output;
  char chunk[65536];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  // The output is read to its end first, because closing the pipe earlier would cut the tool off.
  // A nonzero status discards whatever it printed.
  if (::pclose(pipe) != 0) {
    ADD_FAILURE() << "the signing tool failed for " << support::to_compact_json(requests).substr(0, 400);
    return {};
  }
  const auto envelopes = support::parse_json(output);
  // Callers match envelopes to requests by position, so a different count makes the whole answer
  // useless.
  if (!envelopes || !envelopes->is_array() || envelopes->size() != requests.size()) {
    ADD_FAILURE() << "the signing tool answered " << output.substr(0, 400);
    return {};
  }
  return envelopes->get<std::vector<std::string>>();
}

std::string sign(const Json& request) {
  const auto envelopes = sign_all(Json::array({request}));
  return envelopes.empty() ? std::string() : envelopes.front();
}

// After a failure the text is empty and does not parse, so the caller gets null.
Json sign_json(const Json& request) { return support::parse_json(sign(request)).value_or(Json()); }

Json flow_content(std::uint64_t sequence, std::string_view version, std::string_view script) {
  return Json{{"schema", 1}, {"hostApi", 1}, {"sequence", sequence}, {"version", version}, {"script", script}};
}

Json catalog_content(std::uint64_t sequence, const Json& routes) {
  return Json{{"schema", 1}, {"kind", "itineraries"}, {"hostApi", 1}, {"sequence", sequence}, {"routes", routes}};
}

Json route_template(std::string_view id) {
  return Json{{"id", id},
              {"label", "雪山主東三天兩夜"},
              {"org", "雪霸國家公園管理處"},
              {"route", "(3級) 雪山主峰(多日行程)"},
              {"numOfDays", 2},
              {"plan", Json::array({Json{{"spots", {"雪山登山口", "七卡山莊"}}},
                                    Json{{"spots", {"雪山主峰", "雪山登山口"}}}})}};
}

TempFolder::TempFolder() {
  // mkdtemp fills in the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/qv-updates-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) ADD_FAILURE() << "mkdtemp failed";
  // After a failure the path names a folder that is not expected to exist, so later writes fail
  // instead of landing elsewhere.
  path_ = made ? made : "/nonexistent";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

ImmutableFile::ImmutableFile(fs::path file) : file_(std::move(file)) { active_ = set(true); }

ImmutableFile::~ImmutableFile() {
  // Clears the flag only if this object managed to set it.
  if (active_) set(false);
}

bool ImmutableFile::set(bool on) {
  // Read-only access is enough for the flag calls, and an immutable file could not be opened for
  // writing when the flag has to come off.
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Runs only after the current flags were read; otherwise the file's other flags would be
    // overwritten with zeros.
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
  // By default this signal ends the process; ignored, a write past the limit returns an error that
  // the code under test can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_soft_ = limit.rlim_cur;
  // Only the soft limit goes down, so the destructor can raise it again without special rights.
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "setrlimit failed";
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A missing file gives the same empty string as an empty one.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "could not write " << file;
}

}  // namespace qv::update_testing
