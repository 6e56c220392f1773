#include "translate/entity_stack.h"

#include "base/error.h"

// Released nodes are kept for the next pushes, with their names' storage: a
// document opens and closes entities all the time, at a shallow depth.
void afegirPila(Pila& p, const ByteString& nom) {
  NodePila* node = p.released;
  if (node) {
    p.released = node->anterior;
    assign(node->nomEnt, nom);
  } else {
    node = new NodePila{nom, nullptr};
  }
  node->description = false;
  node->anterior = p.top;
  p.top = node;
  p.numElems++;
}

void buidarPila(Pila& p, std::uint64_t position) {
  if (!p.top) errorAt("Accessing Entity Stack without elements\n", position);
  NodePila* oldTop = p.top;
  p.numElems--;
  p.top = oldTop->anterior;
  oldTop->anterior = p.released;
  p.released = oldTop;
}

void clearAll(Pila& p) {
  while (p.top) buidarPila(p, 0);
}

// Iteratively: a deep stack is no deep recursion.
Pila::~Pila() {
  clearAll(*this);
  while (released) {
    NodePila* node = released;
    released = node->anterior;
    delete node;
  }
}
