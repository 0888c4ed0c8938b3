# Writes the desktop entry for a program at a given path: the path quoted as
# the desktop entry format wants it in Exec (reserved characters put the
# argument in double quotes, percent signs are doubled) and escaped as a
# plain value in TryExec. Run at install time, when the prefix is known.
function(orvex_write_desktop_entry template output program)
  if(program MATCHES "[\n\r]")
    message(FATAL_ERROR "The install path \"${program}\" cannot be named in a desktop entry")
  endif()
  set(arg "${program}")
  if(arg MATCHES "[ \t\"'\\\\<>~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(REPLACE "\"" "\\\"" arg "${arg}")
    string(REPLACE "`" "\\`" arg "${arg}")
    string(REPLACE "$" "\\$" arg "${arg}")
    set(arg "\"${arg}\"")
  endif()
  string(REPLACE "%" "%%" arg "${arg}")
  # Both keys are strings, where a backslash is written twice.
  string(REPLACE "\\" "\\\\" ORVEX_DESKTOP_EXEC "${arg}")
  string(REPLACE "\\" "\\\\" ORVEX_DESKTOP_TRYEXEC "${program}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
