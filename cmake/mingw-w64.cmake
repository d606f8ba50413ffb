# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-threads variant, which
# std::thread and JUCE's threads need). scripts/build-windows passes PIXOLUNE_MINGW_PREFIX,
# the folder its own Windows builds of the codecs were installed to.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PIXOLUNE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PIXOLUNE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXOLUNE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXOLUNE_MINGW_TRIPLET}-windres)

# Checks that compile a test program see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIXOLUNE_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${PIXOLUNE_MINGW_TRIPLET})
if(PIXOLUNE_MINGW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${PIXOLUNE_MINGW_PREFIX})
endif()

# Host programs (juceaide, pkg-config) from the host; libraries and headers only from the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The program is shipped as one file, so only static libraries are linked.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config looks only at the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${PIXOLUNE_MINGW_PREFIX}/lib/pkgconfig:/usr/${PIXOLUNE_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
