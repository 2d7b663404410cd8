# What the toolchain files of the Linux cross builds share: Debian's cross
# g++ for the GNU triplet `nocarrier_triplet`, and its libraries and headers
# in /usr/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${nocarrier_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${nocarrier_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
