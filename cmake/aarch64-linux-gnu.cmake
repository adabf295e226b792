# Cross build for arm64 (aarch64-linux-gnu) with Debian's cross toolchain (crossbuild-essential-arm64),
# against the arm64 root that scripts/arm64-root sets up (build/arm64-root, or TERVANE_ARM64_ROOT).
# Test programs run under qemu-aarch64-static with that root; CTest and test discovery prefix them
# with it, and the tests that start `tervane` read the same prefix from TERVANE_TEST_LAUNCHER.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(DEFINED ENV{TERVANE_ARM64_ROOT})
  set(TERVANE_ARM64_ROOT "$ENV{TERVANE_ARM64_ROOT}")
else()
  get_filename_component(TERVANE_ARM64_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-root" ABSOLUTE)
endif()
if(NOT EXISTS "${TERVANE_ARM64_ROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "no arm64 root at ${TERVANE_ARM64_ROOT}: run scripts/arm64-root first")
endif()

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${TERVANE_ARM64_ROOT}")
set(CMAKE_FIND_ROOT_PATH "${TERVANE_ARM64_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${TERVANE_ARM64_ROOT}")

# pkg-config reads the root's .pc files only, and prefixes their paths with the root.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${TERVANE_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${TERVANE_ARM64_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TERVANE_ARM64_ROOT}")
