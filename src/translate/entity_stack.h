// The entity stack: the entity elements that are open, newest on top.
#pragma once

#include <cstdint>

#include "base/byte_string.h"

// One open entity element.
struct NodePila {
  ByteString nomEnt;       // the class name the element is named after
  NodePila* anterior;  // the next older node, null for the oldest
  bool description = false;  // an rdf:Description, opened for a reference without a class
};

struct Pila {
  NodePila* top = nullptr;
  int numElems = 0;
  NodePila* released = nullptr;  // released nodes, kept for the next pushes

  Pila() = default;
  Pila(const Pila&) = delete;
  Pila& operator=(const Pila&) = delete;
  ~Pila();
};

void afegirPila(Pila& p, const ByteString& nom);
// Pops the newest node; an empty stack ends the run, with the message placed
// at the input offset `position`.
void buidarPila(Pila& p, std::uint64_t position);
// Pops every node, keeping them for the next pushes.
void clearAll(Pila& p);
