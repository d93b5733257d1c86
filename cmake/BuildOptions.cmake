# Language level, warnings, sanitizers and output directories for every target.
option(VOICEMAIL_WERROR "Treat warnings as errors" OFF)
set(VOICEMAIL_SANITIZE "" CACHE STRING "Value for -fsanitize=, or empty")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib")

add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wno-missing-field-initializers>")
# The loader never unloads a library that has "unique" symbols.
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>")
# g++ 12 reports overlaps that do not exist in std::string concatenation.
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-restrict>")
# clang proves the lock rules that the headers state; a broken rule fails every clang build.
set(VOICEMAIL_LOCK_RULE_FLAGS -Wthread-safety -Werror=thread-safety)
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,Clang>:${VOICEMAIL_LOCK_RULE_FLAGS}>")
if(VOICEMAIL_WERROR)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Werror>")
endif()
if(VOICEMAIL_SANITIZE)
    add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=${VOICEMAIL_SANITIZE} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VOICEMAIL_SANITIZE})
endif()
# The fuzz targets as libFuzzer programs: every target's code carries the coverage that guides them. Without it
# each target is a program that runs the files it is given once.
option(VOICEMAIL_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(VOICEMAIL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VOICEMAIL_FUZZ needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sets `variable` to the C++ sources below the given directories.
function(voicemail_sources variable)
    list(TRANSFORM ARGN APPEND "/*.cpp")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${ARGN})
    set(${variable} ${found} PARENT_SCOPE)
endfunction()
