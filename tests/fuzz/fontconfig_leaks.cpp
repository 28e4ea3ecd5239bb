// For the targets that draw text: libFuzzer looks for leaks without the trees' suppression file,
// and fontconfig keeps its caches to the process's end on purpose (tests/sanitizers/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
