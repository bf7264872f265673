# Compiler flags shared by every target of the project.
add_library(lvx_options INTERFACE)
target_compile_options(lvx_options INTERFACE -Wall -Wextra -Wpedantic)
if(LVX_WERROR)
  target_compile_options(lvx_options INTERFACE -Werror)
endif()
if(LVX_SANITIZE)
  target_compile_options(lvx_options INTERFACE -fsanitize=${LVX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(lvx_options INTERFACE -fsanitize=${LVX_SANITIZE})
endif()
# The tree's own folders, and the headers CMake generates (the project's identity).
target_include_directories(lvx_options INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                 $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)

# lvx_module(name SOURCES ... DEPS ...): one library per module folder.
function(lvx_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} ${M_SOURCES})
  target_link_libraries(${name} PUBLIC lvx_options ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()
