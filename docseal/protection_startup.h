// Start-up of the protection library for the logged-on account.
#ifndef SEALSUITE_DOCSEAL_PROTECTION_STARTUP_H
#define SEALSUITE_DOCSEAL_PROTECTION_STARTUP_H

namespace docseal {

// 1 ready (also when the library was already started), 0 the library cannot be used.
int InitProtection();

}  // namespace docseal

#endif
