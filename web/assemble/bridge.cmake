# Placeholder until the shim exists: bridge.js is the validation module alone.
set(validation "")
if(EXISTS "${WEB}/scripts/validation.js")
  file(READ "${WEB}/scripts/validation.js" validation)
endif()
file(WRITE "${OUT}/bridge.js" "${validation}")
file(WRITE "${OUT}/official-bridge.js"
  "if (window.top === window && location.origin === '${OFFICIAL_ORIGIN}') {\n${validation}\n}")
file(WRITE "${OUT}/scripts/background.js" "importScripts('validation.js');\n")
