# Warnings for the project's own code. Qt and the other libraries come in as system headers.
# PELORIN_WARNINGS_AS_ERRORS (on in the dev preset, which CI builds) turns a new warning into a
# failed build.
option(PELORIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wshadow)
if(PELORIN_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# -Wconversion where a silent truncation would be a real fault: the clock, the store (lengths
# handed to SQLite) and the Socket.IO codecs (lengths and counts from the wire).
function(pelorin_strict_conversions target)
  target_compile_options(${target} PRIVATE -Wconversion -Wno-sign-conversion)
endfunction()
