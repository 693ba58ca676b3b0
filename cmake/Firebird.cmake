# The console talks to Firebird only through its OO API, whose entry point is
# looked up at run time; only the headers are needed to build.
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
add_library(Firebird::Headers INTERFACE IMPORTED)
target_include_directories(Firebird::Headers INTERFACE ${FIREBIRD_INCLUDE_DIR})

# Tools and test fixtures that start servers need the server binaries.
find_program(FIREBIRD_SERVER firebird PATHS /usr/sbin /usr/lib/x86_64-linux-gnu/firebird/3.0/bin)
find_program(FIREBIRD_ISQL NAMES isql-fb isql)
