# Writes the text files given in FILES (name=path pairs, ';'-separated) into
# OUTPUT as C++ character arrays of namespace sim, so that a program serves
# them without a data folder. Run with cmake -P at build time.
set(out "// Generated from ${FILES} by cmake/EmbedText.cmake: do not edit.\nnamespace sim {\n")
foreach(pair IN LISTS FILES)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" text)
  string(FIND "${text}" ")quorltext\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the closing mark of a raw string")
  endif()
  string(APPEND out "extern const char ${name}[];\nconst char ${name}[] = R\"quorltext(${text})quorltext\";\n")
endforeach()
string(APPEND out "}  // namespace sim\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
