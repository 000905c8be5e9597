// Parameter files: the words of a paramin- file are parsed where the word stood.
#include "objunit/tavounit.h"

namespace tavo::objunit {

void readparamfile(std::string_view) {}

}  // namespace tavo::objunit
