# The helpers the fuzz targets share with the tests that replay their saved inputs: a file that
# holds the input, and a walk over every directory and file of a volume. Included by the fuzz
# project and by tests/robustness, so both build them from this one list.
add_library(fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/MemoryImage.cpp ${CMAKE_CURRENT_LIST_DIR}/VolumeWalk.cpp)
target_include_directories(fuzz_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fuzz_support PUBLIC tarnwick_fat)
