// What differs between operating systems: the system's wording of a failure,
// the key wait on an interactive console, and file identity.
#pragma once

#include <cstdio>

// Called first in main: on Windows standard error is switched to binary mode,
// so that messages reach it with the same bytes as elsewhere (a bare LF, no
// CR added). Does nothing on other systems.
void prepararConsola();

// The system's description of the last failed library or system call.
const char* descripcioSistema();

// Waits for one key press, unechoed and unbuffered, when standard input is an
// interactive console; returns at once otherwise, so scripts never hang.
void esperarTecla();

// True when `nom` names the same existing regular file as the open stream `f`
// (also through a hard or symbolic link).
bool mateixFitxer(std::FILE* f, const char* nom);
