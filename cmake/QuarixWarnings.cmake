# Warnings are set per target so that third-party code (GoogleTest) keeps its own.
function(quarix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUARIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
