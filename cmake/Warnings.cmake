# Compiler warnings for every target of the build, through one interface target that
# link_libraries() hands to each target made after it. CI turns them into errors.
option(TARNWICK_WERROR "Treat compiler warnings as errors" OFF)
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE -Wall -Wextra -Wshadow $<$<BOOL:${TARNWICK_WERROR}>:-Werror>)
link_libraries(tarnwick_warnings)
