# Writes a C++ source holding the bytes of INPUT as the character array
# SYMBOL (zero-terminated). Run with cmake -P.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}.\n#include <cstddef>\n\nnamespace script {\nextern const char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\nconst char ${SYMBOL}[] = {\n  ${bytes}'\\0'};\nconst std::size_t ${SYMBOL}Size = ${size};\n}  // namespace script\n")
