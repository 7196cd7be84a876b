# 32-bit ARM, hard float: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
