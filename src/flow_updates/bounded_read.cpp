#include "flow_updates/bounded_read.h"

#include <fstream>

namespace qv::flow_updates {

std::optional<std::string> read_file_at_most(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  // Stopping short of the end is a failed read (a folder fails this way).
  if (in.bad() || got > limit || !in.eof()) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace qv::flow_updates
