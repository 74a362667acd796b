#include "main/team_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/atomic_write.h"
#include "support/json.h"

namespace qv::app {

namespace {

std::string system_error(const std::filesystem::path& file, int error) {
  return "cannot read " + file.string() + ": " + std::system_category().message(error);
}

}  // namespace

std::expected<support::Json, std::string> load_team_data(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return support::Json::object();
    return std::unexpected(system_error(file, errno));
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(system_error(file, error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto value = support::parse_json(text);
  if (!value) return std::unexpected(file.string() + ": " + value.error());
  if (!value->is_object()) return std::unexpected(std::string(invalid_team_file_message));
  return std::move(*value);
}

std::expected<void, std::string> save_team_data(Data& data) {
  data.team_text_buffer.clear();
  support::append_compact_json(data.local, data.team_text_buffer);
  return save_team_text(data, data.team_text_buffer);
}

std::expected<void, std::string> save_team_text(const Data& data, std::string_view text) {
  const auto written = support::write_file_atomically(data.team_path, text);
  if (written) return {};
  switch (written.error()) {
    case support::WriteFailure::open:
      return std::unexpected(std::string("無法儲存隊伍資料"));
    case support::WriteFailure::write:
      return std::unexpected(std::string("無法寫入隊伍資料"));
    case support::WriteFailure::sync:
      return std::unexpected(std::string("無法同步隊伍資料"));
    case support::WriteFailure::rename:
      return std::unexpected(std::string("無法更新隊伍資料"));
  }
  return std::unexpected(std::string("無法儲存隊伍資料"));
}

}  // namespace qv::app
