#pragma once

#include <cstddef>
#include <filesystem>

#include "flow_updates/flow_store.h"

namespace qv::flow_updates {

// The state file's name in the application-data folder.
inline constexpr std::string_view flow_state_file_name = "flow-updates.json";
// A larger state file is not read at start: room for two flow envelopes of the
// largest size and the few other members.
inline constexpr std::size_t max_flow_state_file_bytes = 3'004'096;

// The flow store at start, from the folder's state file. Never fails: a file
// that is missing, unreadable, too large, not JSON or not an object gives an
// empty state; a stored flow that no longer verifies becomes null; the
// high-water mark is raised to at least 1 and to the sequences of the stored
// flows. The file itself is not written; the cleaned state reaches it with the
// next save.
Updater load_updater(const std::filesystem::path& folder);

}  // namespace qv::flow_updates
