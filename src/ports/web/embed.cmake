# Writes the page's script with morvatel.wasm embedded as hex digits:
#
#   cmake -DWASM=morvatel.wasm -DTEMPLATE=page/morvatel.js -DOUTPUT=out.js -P embed.cmake

file(READ "${WASM}" MORVATEL_WASM_HEX HEX)
if(MORVATEL_WASM_HEX STREQUAL "")
  message(FATAL_ERROR "${WASM} is empty")
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
