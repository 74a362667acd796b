#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::flow_updates {

// A file's bytes, read whole, when it holds at most `limit` bytes; nothing when
// it cannot be read (missing, no permission, a folder) or is larger. Never reads
// more than one byte past the limit, so a huge file costs nothing.
std::optional<std::string> read_file_at_most(const std::filesystem::path& file, std::size_t limit);

}  // namespace qv::flow_updates
