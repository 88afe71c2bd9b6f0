// What the program does when an exception escapes to std::terminate: it
// ends, as the runtime's default handler ends it, but without first naming
// the exception's type on the standard error, which a windowed program does
// not have. The default handler's type-name demangler is 46 KB of the
// program; this definition takes the runtime's place at link time.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
