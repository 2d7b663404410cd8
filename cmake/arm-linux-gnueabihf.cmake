# Cross-compiles the programs for 32-bit ARM Linux with hardware floating
# point (armhf: ARMv7, e.g. a Raspberry Pi 2 or later on a 32-bit system)
# with the g++ of Debian (package g++-arm-linux-gnueabihf).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(nocarrier_triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
