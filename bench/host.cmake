# The host layer's benchmark: copying a large file through 16 KiB host::read/host::write
# calls, with and without preallocation, against plain 16 KiB system calls.
find_package(benchmark REQUIRED)
add_executable(host_bench ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
target_link_libraries(host_bench PRIVATE tavo_host_hooks benchmark::benchmark)
tavo_warnings(host_bench)
