# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed.cmake
# Writes the file's bytes as a C++ array with an accessor `std::span<const std::uint8_t> SYMBOL()`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n#include <span>\nnamespace embedded {\nstatic const std::uint8_t k_${SYMBOL}[${size}] = {\n${bytes}};\nstd::span<const std::uint8_t> ${SYMBOL}() { return {k_${SYMBOL}, ${size}}; }\n}\n")
