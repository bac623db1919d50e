# Warnings are set per target so that third-party code (GoogleTest) keeps its own.
function(quarix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # GCC before 13 also warns when a designated initializer leaves members to their defaults,
  # which is what designated initializers are for.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
  endif()
  if(QUARIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
