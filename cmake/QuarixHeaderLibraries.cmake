# CLI11 and nlohmann-json, header-only, as CLI11::CLI11 and nlohmann_json::nlohmann_json.
# A native build takes Debian's package configurations. The Windows cross build uses the same
# headers, which do not depend on the target system, but must not search the host's
# /usr/include as a whole (its C library headers would shadow mingw-w64's): there each
# library's own folder is linked into a folder of the build tree that holds nothing else.
function(quarix_header_library target package folder header debian_package)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} CONFIG QUIET)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${package} not found: install the Debian package ${debian_package} "
                          "(scripts/deps does)")
    endif()
    return()
  endif()
  find_path(quarix_${package}_include ${folder}/${header} PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT quarix_${package}_include)
    message(FATAL_ERROR "/usr/include/${folder}/${header} not found: install the Debian package "
                        "${debian_package} (scripts/deps does)")
  endif()
  set(staged ${CMAKE_BINARY_DIR}/header-libraries/${package})
  file(MAKE_DIRECTORY ${staged})
  file(CREATE_LINK ${quarix_${package}_include}/${folder} ${staged}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
endfunction()

quarix_header_library(CLI11::CLI11 CLI11 CLI CLI.hpp libcli11-dev)
quarix_header_library(nlohmann_json::nlohmann_json nlohmann_json nlohmann json.hpp
                      nlohmann-json3-dev)
