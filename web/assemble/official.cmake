# official.js = official-bridge.js without its last "}", the built-in flow, a line feed and "}".
file(READ "${OUT}/official-bridge.js" bridge)
file(READ "${OUT}/engine.js" engine)
string(LENGTH "${bridge}" length)
if(length GREATER 0)
  math(EXPR keep "${length} - 1")
  string(SUBSTRING "${bridge}" 0 ${keep} bridge)
endif()
file(WRITE "${OUT}/official.js" "${bridge}${engine}\n}")
