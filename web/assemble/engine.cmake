# Placeholder until the flow's parts exist: an empty built-in flow.
file(WRITE "${OUT}/engine.js" "")
