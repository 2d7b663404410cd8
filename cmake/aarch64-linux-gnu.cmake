# Cross-compiles the programs for 64-bit ARM Linux (arm64) with the g++ of
# Debian (package g++-aarch64-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(nocarrier_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
