# Writes a C++ source that holds the bytes of one file as a char array and its
# length. One zero byte follows the data (so that an empty file still gives a
# valid array); the length does not count it.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<identifier> -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace orvel::embedded {\n"
  "extern const char ${NAME}[];\n"
  "extern const std::size_t ${NAME}_size;\n"
  "const char ${NAME}[${size} + 1] = {\n  ${bytes}0};\n"
  "const std::size_t ${NAME}_size = ${size};\n"
  "}  // namespace orvel::embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
