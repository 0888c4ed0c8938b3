# The version block of a program or plug-in module: the six version texts
# as key and value pairs (each ended by a zero byte) in the read-only ELF
# section ".orvex_version", read back by the program without loading the file.
#
# orvex_stamp_version(target [DESCRIPTION text] [PRODUCT text] [COPYRIGHT text]
#                     [TRADEMARKS text] [FILE_VERSION text] [PRODUCT_VERSION text])
function(orvex_stamp_version target)
  cmake_parse_arguments(V "" "DESCRIPTION;PRODUCT;COPYRIGHT;TRADEMARKS;FILE_VERSION;PRODUCT_VERSION" "" ${ARGN})
  if(NOT DEFINED V_DESCRIPTION)
    set(V_DESCRIPTION "${target}")
  endif()
  if(NOT DEFINED V_PRODUCT)
    set(V_PRODUCT "Orvex K4Q")
  endif()
  if(NOT DEFINED V_COPYRIGHT)
    set(V_COPYRIGHT "Copyright (C) 2026 Tarvell")
  endif()
  if(NOT DEFINED V_TRADEMARKS)
    set(V_TRADEMARKS "")
  endif()
  if(NOT DEFINED V_FILE_VERSION)
    set(V_FILE_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT DEFINED V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION "${PROJECT_VERSION}")
  endif()
  set(block "")
  foreach(pair "FileDescription;${V_DESCRIPTION}" "ProductName;${V_PRODUCT}" "LegalCopyright;${V_COPYRIGHT}"
               "LegalTrademarks;${V_TRADEMARKS}" "FileVersion;${V_FILE_VERSION}" "ProductVersion;${V_PRODUCT_VERSION}")
    list(GET pair 0 key)
    list(LENGTH pair n)
    if(n GREATER 1)
      list(GET pair 1 value)
    else()
      set(value "")
    endif()
    # Every byte as a hex escape: no text can end the literal early.
    foreach(text "\\StringFileInfo\\040904b0\\${key}" "${value}")
      string(HEX "${text}" hex)
      string(REGEX REPLACE "(..)" "\\\\x\\1\"\"" escaped "${hex}")
      string(APPEND block "    \"${escaped}\\0\"\n")
    endforeach()
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  file(GENERATE OUTPUT ${source} CONTENT
"// Generated: the version block of ${target}.
__attribute__((section(\".orvex_version\"), used, retain)) static const char orvexVersionBlock[] =
${block};
")
  target_sources(${target} PRIVATE ${source})
endfunction()
