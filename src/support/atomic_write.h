#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

namespace qv::support {

// The step of an atomic save that failed; each store words its own message for it.
enum class WriteFailure { open, write, sync, rename };

// The sibling that a save writes first: the file's extension replaced by
// "json.tmp" (team.json -> team.json.tmp).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `bytes` to the temporary sibling (created or truncated, mode 0600),
// syncs it and renames it over `target`. The file is closed on every path; after
// a failure the temporary file stays for the next save to truncate, and `target`
// keeps its former content.
std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                        std::string_view bytes);

}  // namespace qv::support
