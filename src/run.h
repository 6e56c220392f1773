// The run loop: finds the root element and hands every element inside it to
// the translator, with both streams already open.
#pragma once

void convertir();
