// The DLL links the C++ runtime in. Its default terminate handler names the uncaught exception's
// type on the standard error, which a game has no console for, and brings the runtime's whole
// demangler (46 KB) to do it. Defining the handler here keeps that part of the runtime out of the
// library: an exception that escapes still ends the process, as the runtime's own handler does
// after its message.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler();

void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
