# Writes a header's text as a C++ character array, for velmora-rc to read at run
# time what the C++ code reads at compile time.
#   cmake -DINPUT=header.h -DOUTPUT=out.cpp -DSYMBOL=kName -DSHOWN=win/styles.h -P embed_header.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")velmora_rc\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )velmora_rc\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Written at build time from ${SHOWN}; edit that file, not this one.\n"
  "namespace velmora_rc {\n"
  "extern const char ${SYMBOL}[];\n"
  "const char ${SYMBOL}[] = R\"velmora_rc(${text})velmora_rc\";\n"
  "}  // namespace velmora_rc\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
