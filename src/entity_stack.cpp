#include "entity_stack.h"

#include "error.h"

// Released nodes are kept for the next pushes, with their names' storage: a
// document opens and closes entities all the time, at a shallow depth.
void afegirPila(Pila& p, const Cadena& nom) {
  NodePila* node = p.released;
  if (node) {
    p.released = node->anterior;
    copiar(node->nomEnt, nom);
  } else {
    node = new NodePila{nom, nullptr};
  }
  node->description = false;
  node->anterior = p.top;
  p.top = node;
  p.numElems++;
}

void buidarPila(Pila& p, std::uint64_t posicio) {
  if (!p.top) errorA("Accessing Entity Stack without elements\n", posicio);
  NodePila* vell = p.top;
  p.numElems--;
  p.top = vell->anterior;
  vell->anterior = p.released;
  p.released = vell;
}

void buidarTot(Pila& p) {
  while (p.top) buidarPila(p, 0);
}

// Iteratively: a deep stack is no deep recursion.
Pila::~Pila() {
  buidarTot(*this);
  while (released) {
    NodePila* node = released;
    released = node->anterior;
    delete node;
  }
}
