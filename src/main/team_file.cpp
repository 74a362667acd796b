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
    // Only a missing file means an empty area; other open errors are reported, so unreadable data
    // is not mistaken for none.
    if (errno == ENOENT) return support::Json::object();
    return std::unexpected(system_error(file, errno));
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before the close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(system_error(file, error));
    }
    if (n == 0) break;
    // A read may be short, so only n bytes are taken, and only zero ends the loop.
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto value = support::parse_json(text);
  if (!value) return std::unexpected(file.string() + ": " + value.error());
  // Text such as [] parses but is refused here, since members are looked up by key.
  if (!value->is_object()) return std::unexpected(std::string(invalid_team_file_message));
  return std::move(*value);
}

void write_local_text(Data& data) {
  std::string& text = data.team_text_buffer;
  text.clear();
  data.local_members.clear();
  data.local_text_current = false;
  if (!data.local.is_object()) {
    support::append_compact_json(data.local, text);
    return;
  }
  // The same bytes as the whole value written at once.
  text.push_back('{');
  for (const auto& [key, member] : data.local.get_ref<const support::Json::object_t&>()) {
    if (text.size() > 1) text.push_back(',');
    const std::size_t begin = text.size();
    support::append_compact_json_string(key, text);
    text.push_back(':');
    support::append_compact_json(member, text);
    data.local_members.push_back({key, begin, text.size()});
  }
  text.push_back('}');
  data.local_text_current = true;
}

std::expected<void, std::string> save_team_data(Data& data) {
  write_local_text(data);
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
