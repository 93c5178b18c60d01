// Stand-in for the vendor's base cryptography library: the engine only checks that it is there
// beside the companion library, so it offers nothing but its presence.
extern "C" __declspec(dllexport) int EnvelopeVendorPresent() { return 1; }
