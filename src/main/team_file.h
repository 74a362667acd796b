#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/data.h"
#include "support/json.h"

namespace qv::app {

// The local area's file in the application-data folder.
inline constexpr std::string_view team_file_name = "team.json";

inline constexpr std::string_view invalid_team_file_message =
    "Invalid saved team data; restore or repair team.json before starting";

// The local area as saved: {} when there is no file yet. A file that cannot be
// read, is no JSON text or holds no object fails with the reason, and is
// never changed here: the user restores or repairs it.
std::expected<support::Json, std::string> load_team_data(const std::filesystem::path& file);

// Writes the local area's compact text into team_text_buffer, member by
// member, noting where each is (local_members), and sets local_text_current;
// a local area that is no object is written whole and leaves it unset.
void write_local_text(Data& data);

// Writes the local area compactly to team.json through a temporary sibling,
// synced before it replaces the file, so that team.json always holds one
// whole saved text. The caller holds Data's lock. On failure the message of
// the step that failed; team.json keeps its former text.
std::expected<void, std::string> save_team_data(Data& data);

// The same with the local area's compact text already written.
std::expected<void, std::string> save_team_text(const Data& data, std::string_view text);

}  // namespace qv::app
