#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/json.h"
#include "support/locked.h"

namespace qv::app {

// The team-and-session store. One mutex guards every field together.
struct Data {
  std::string flow_script;           // the flow script fixed for the current run
  std::filesystem::path team_path;   // team.json in the application-data folder
  support::Json local = support::Json::object();    // persisted in team.json
  support::Json session = support::Json::object();  // in memory only
  std::uint64_t run_counter = 0;     // runs reserved since start-up
  bool start_pending = false;        // a reserved run has not written its first record yet
  bool installing = false;           // an application update is being installed
  // The storage of the last text written to team.json, kept so that the next
  // save writes into memory already at hand.
  std::string team_text_buffer;
};

// How Data is kept in the shell's managed state (looked up by this type).
using DataStore = support::Locked<Data>;

}  // namespace qv::app
