#include "platform.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

const char* descripcioSistema() { return std::strerror(errno); }

#ifdef _WIN32

void prepararConsola() { _setmode(_fileno(stderr), _O_BINARY); }

void esperarTecla() {
  // _isatty is also true for the NUL device; only a real console has a mode.
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  _getch();
}

bool mateixFitxer(std::FILE* f, const char* nom) {
  HANDLE a = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  HANDLE b = CreateFileA(nom, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (b == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool mateix = GetFileType(a) == FILE_TYPE_DISK && GetFileInformationByHandle(a, &ia) &&
                GetFileInformationByHandle(b, &ib) &&
                ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  CloseHandle(b);
  return mateix;
}

#else

void prepararConsola() {}

void esperarTecla() {
  if (!isatty(STDIN_FILENO)) return;
  termios abans;
  if (tcgetattr(STDIN_FILENO, &abans) != 0) return;
  termios cru = abans;
  // No ISIG either: Ctrl-C is read as the key instead of killing the process
  // with echo still off.
  cru.c_lflag &= ~(ICANON | ECHO | ISIG);
  cru.c_cc[VMIN] = 1;
  cru.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &cru) != 0) return;
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &abans);
}

bool mateixFitxer(std::FILE* f, const char* nom) {
  struct stat a, b;
  if (fstat(fileno(f), &a) != 0 || stat(nom, &b) != 0) return false;
  // Only a regular file is destroyed by truncation; devices and pipes are
  // legitimately both ends (/dev/stdin and /dev/stdout on one terminal).
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif
