#include "QuillmoorTokens/Precondition.h"

#include <cstdio>
#include <cstdlib>

namespace Quill {

void preconditionFailure(const char* message) {
  std::fprintf(stderr, "precondition failed: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace Quill
