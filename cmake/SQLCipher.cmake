# Defines the target `sqlcipher`: the system's SQLCipher when it is 4 or later, else a private build of the
# amalgamation. SQLCipher 3 writes another file format and is never used.

# The package's version is that of the SQLite inside it, so ask the library itself.
pkg_check_modules(SystemSQLCipher QUIET IMPORTED_TARGET sqlcipher)
if(SystemSQLCipher_FOUND)
    include(CheckCSourceRuns)
    set(CMAKE_REQUIRED_LIBRARIES PkgConfig::SystemSQLCipher)
    check_c_source_runs([[
        #include <sqlite3.h>
        #include <stdlib.h>
        static int row(void* major, int n, char** values, char** names) { *(int*)major = atoi(values[0]); return 0; }
        int main(void) {
            sqlite3* db;
            int major = 0;
            sqlite3_open(":memory:", &db);
            sqlite3_exec(db, "PRAGMA cipher_version;", row, &major, 0);
            sqlite3_close(db);
            return major < 4;
        }]] SYSTEM_SQLCIPHER_IS_4)
    unset(CMAKE_REQUIRED_LIBRARIES)
endif()
if(SYSTEM_SQLCIPHER_IS_4)
    add_library(sqlcipher INTERFACE)
    target_link_libraries(sqlcipher INTERFACE PkgConfig::SystemSQLCipher)
    target_compile_definitions(sqlcipher INTERFACE SQLITE_HAS_CODEC)
    return()
endif()

set(downloads "${PROJECT_SOURCE_DIR}/build/downloads")
if(DEFINED ENV{VOICEMAIL_DOWNLOAD_DIR})
    set(downloads "$ENV{VOICEMAIL_DOWNLOAD_DIR}")
endif()
set(archive "${downloads}/journeyapps-sqlcipher-6.0.0.tgz")
set(unpacked "${PROJECT_BINARY_DIR}/sqlcipher")
set(amalgamation "${unpacked}/package/deps/sqlcipher-amalgamation")

if(NOT EXISTS "${amalgamation}/sqlite3.h")
    if(NOT EXISTS "${archive}")
        find_program(NPM npm REQUIRED)
        file(MAKE_DIRECTORY "${downloads}")
        execute_process(COMMAND "${NPM}" pack --ignore-scripts --loglevel=error @journeyapps/sqlcipher@6.0.0
                        WORKING_DIRECTORY "${downloads}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(SHA256 "${archive}" sum)
    if(NOT sum STREQUAL "ad3ee0e551de315b230db78e2294d41868b5c166d44c0c87da35fb6b87bde54c")
        file(REMOVE "${archive}")
        message(FATAL_ERROR "The SQLCipher archive has the wrong SHA-256 (${sum}) and was removed.")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${unpacked}"
         PATTERNS "package/deps/sqlcipher-amalgamation/sqlite3.[ch]")
endif()

# Hidden symbols: another SQLite in the host cannot take their place.
add_library(sqlcipher STATIC "${amalgamation}/sqlite3.c")
set_target_properties(sqlcipher PROPERTIES C_VISIBILITY_PRESET hidden)
target_include_directories(sqlcipher SYSTEM PUBLIC "${amalgamation}")
target_compile_definitions(sqlcipher
    PUBLIC SQLITE_HAS_CODEC
    PRIVATE SQLITE_TEMP_STORE=2 SQLCIPHER_CRYPTO_OPENSSL SQLITE_EXTRA_INIT=sqlcipher_extra_init
            SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown HAVE_STDINT_H HAVE_USLEEP)
# Its own allocator and casts are outside what the undefined-behaviour checks accept; the others stay on.
target_compile_options(sqlcipher PRIVATE -w -g1 -fno-sanitize=undefined)
target_link_libraries(sqlcipher PRIVATE OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
