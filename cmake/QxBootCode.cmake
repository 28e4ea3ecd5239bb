# Boot code assembled from our own sources at build time: nasm turns each source into a flat
# binary, and each binary becomes a byte array in a generated header of the build tree, so no
# binary is ever checked in.
find_program(QX_NASM nasm)
if(NOT QX_NASM)
  message(FATAL_ERROR "nasm is needed to assemble the boot code (scripts/setup installs it)")
endif()

# qx_boot_code(NAME <name> SOURCE <file.asm> OUTPUT <file> [DEFINES <NAME=VALUE...>] [DEPENDS <files...>]
#              [ARRAY <identifier> HEADER <file.h>])
# Assembles SOURCE with "nasm -f bin -w+error" into OUTPUT; with ARRAY, also writes HEADER holding
# "inline constexpr uint8_t ARRAY[]" with the output's bytes. Targets collect the outputs through
# the global property QX_BOOT_CODE_OUTPUTS.
function(qx_boot_code)
  cmake_parse_arguments(B "" "NAME;SOURCE;OUTPUT;ARRAY;HEADER" "DEFINES;DEPENDS;INCLUDES" ${ARGN})
  get_filename_component(source ${B_SOURCE} ABSOLUTE)
  get_filename_component(source_dir ${source} DIRECTORY)
  set(flags -f bin -w+error -I${source_dir}/)
  foreach(d ${B_DEFINES})
    list(APPEND flags -D${d})
  endforeach()
  foreach(i ${B_INCLUDES})
    list(APPEND flags -I${i}/)
  endforeach()
  add_custom_command(OUTPUT ${B_OUTPUT}
    COMMAND ${QX_NASM} ${flags} -MD ${B_OUTPUT}.d -o ${B_OUTPUT} ${source}
    DEPENDS ${source} ${B_DEPENDS}
    DEPFILE ${B_OUTPUT}.d
    COMMENT "Assembling ${B_NAME}")
  set_property(GLOBAL APPEND PROPERTY QX_BOOT_CODE_OUTPUTS ${B_OUTPUT})
  if(B_ARRAY)
    add_custom_command(OUTPUT ${B_HEADER}
      COMMAND ${CMAKE_COMMAND} -DIN=${B_OUTPUT} -DOUT=${B_HEADER} -DARRAY=${B_ARRAY}
              -P ${PROJECT_SOURCE_DIR}/cmake/QxByteArray.cmake
      DEPENDS ${B_OUTPUT} ${PROJECT_SOURCE_DIR}/cmake/QxByteArray.cmake
      COMMENT "Byte array of ${B_NAME}")
    set_property(GLOBAL APPEND PROPERTY QX_BOOT_CODE_OUTPUTS ${B_HEADER})
  endif()
endfunction()
