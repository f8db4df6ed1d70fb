# Resources are files under resources/ (UTF-8 in the repository), converted
# at build time to the encoding the programs read them in and compiled into
# one lookup table.
set_property(GLOBAL PROPERTY ZT_RESOURCES "")

function(zt_resource name file encoding)
  if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${file}")
    message(FATAL_ERROR "Embedded resource ${name}: ${file} is missing")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZT_RESOURCES "${name}|${file}|${encoding}")
endfunction()

function(zt_generate_resources target)
  get_property(_list GLOBAL PROPERTY ZT_RESOURCES)
  set(_outs "")
  set(_names "")
  foreach(_entry IN LISTS _list)
    string(REPLACE "|" ";" _parts "${_entry}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _file)
    list(GET _parts 2 _enc)
    set(_out "${CMAKE_BINARY_DIR}/resources/res_${_name}.cpp")
    add_custom_command(OUTPUT "${_out}"
      COMMAND ${CMAKE_COMMAND} -DNAME=${_name} -DIN=${CMAKE_SOURCE_DIR}/${_file}
              -DENC=${_enc} -DOUT=${_out} -P ${CMAKE_SOURCE_DIR}/cmake/ZTEmbed.cmake
      DEPENDS "${CMAKE_SOURCE_DIR}/${_file}" "${CMAKE_SOURCE_DIR}/cmake/ZTEmbed.cmake"
      COMMENT "Embedding resource ${_name}")
    list(APPEND _outs "${_out}")
    list(APPEND _names "${_name}")
  endforeach()
  set(_table "${CMAKE_BINARY_DIR}/resources/res_table.cpp")
  set(_txt "// Generated: the table of embedded resources.\n#include \"ZTResources.h\"\n#include <cstring>\nnamespace zt::res {\n")
  foreach(_n IN LISTS _names)
    string(APPEND _txt "extern const unsigned char ${_n}_data[];\nextern const unsigned long ${_n}_size;\n")
  endforeach()
  string(APPEND _txt "}\nnamespace zt {\nstd::optional<std::span<const unsigned char>> FindResourceData(std::string_view name) {\n  (void)name;\n")
  foreach(_n IN LISTS _names)
    string(APPEND _txt "  if (name == \"${_n}\") return std::span<const unsigned char>(res::${_n}_data, res::${_n}_size);\n")
  endforeach()
  string(APPEND _txt "  return std::nullopt;\n}\n}\n")
  file(GENERATE OUTPUT "${_table}" CONTENT "${_txt}")
  target_sources(${target} PRIVATE ${_outs} "${_table}")
endfunction()
