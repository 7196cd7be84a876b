# Big-endian 32-bit MIPS (o32), the CPU of most routers that take a USB
# modem: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CROSS_TRIPLET mips-linux-gnu)
set(CROSS_QEMU_ARCH mips)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
