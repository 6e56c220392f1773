# Cross build for 64-bit Windows with MinGW-w64, run under Wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# CTest and the build's own conversion steps run the .exe through
# CMAKE_CROSSCOMPILING_EMULATOR; set WINEDEBUG=-all to keep Wine quiet.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
# The posix-threads variant: the converter's threads and locks are the C++
# library's, which the win32 variant of GCC 12 does not provide.
find_program(MINGW_CXX_POSIX ${MINGW_TRIPLET}-g++-posix)
find_program(MINGW_CC_POSIX ${MINGW_TRIPLET}-gcc-posix)
if(MINGW_CXX_POSIX AND MINGW_CC_POSIX)
  set(CMAKE_C_COMPILER ${MINGW_CC_POSIX})
  set(CMAKE_CXX_COMPILER ${MINGW_CXX_POSIX})
else()
  set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++)
endif()
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers and libraries from the MinGW sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The 64-bit loader; Debian's /usr/bin/wine wrapper may look for a 32-bit one.
# Through wine-run where setarch is there: Wine then starts in an address
# space laid out without randomisation, where it cannot fail to map its
# fixed areas (which a randomised layout makes one start in a few hundred do).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(SETARCH_PROGRAM setarch)
  if(EXISTS /usr/lib/wine/wine64 AND SETARCH_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
  elseif(EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
  else()
    find_program(WINE64_PROGRAM NAMES wine64 wine)
    if(WINE64_PROGRAM)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_PROGRAM})
    endif()
  endif()
endif()
