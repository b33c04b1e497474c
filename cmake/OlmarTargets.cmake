# Compiler settings shared by every target of our own.
function(olmar_settings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Wno-missing-field-initializers)
  # Warnings stop the build only where asked (scripts/test): a packager's build with
  # another compiler must not fail on a warning that compiler invented.
  # GCC 12 reports -Wrestrict inside std::string's own replace when it inlines
  # concatenations at -O2 and above (GCC bug 105329, fixed in 13): a false positive
  # from the standard library's header, not from our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(OLMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(OLMAR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# One static library per core subsystem, sources picked up from its folder.
function(olmar_core_library name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _src)
    set(_src ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/core)
  olmar_settings(${name})
  if(OLMAR_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()
