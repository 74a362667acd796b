#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/locked.h"

namespace qv::app {

// A member of the local area within its compact text: its name, and where
// its text ("name":value) begins and ends.
struct MemberSpan {
  std::string key;
  std::size_t begin = 0;
  std::size_t end = 0;
};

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
  // While this holds, team_text_buffer is the compact text of `local` and
  // local_members says where each of its members is; a get of the local area
  // copies from there rather than walk the party's tree again, which costs
  // far more (its nodes are spread over the heap). Written by every save
  // (write_local_text); whatever changes `local` otherwise clears it.
  bool local_text_current = false;
  std::vector<MemberSpan> local_members;  // in key order, as `local` holds them
};

// How Data is kept in the shell's managed state (looked up by this type).
using DataStore = support::Locked<Data>;

}  // namespace qv::app
