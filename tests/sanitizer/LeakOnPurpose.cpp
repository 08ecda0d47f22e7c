// A program that loses one heap block on purpose, for the sanitizer run of
// the test command: its test passes only when the leak checker reports that
// block at exit. It shows that the leak checker's settings in
// scripts/test.sh (the dynamic-TLS interceptor turned off) still find a leak
// of ours, in a process that has loaded a library with thread-local storage
// of its own at run time, as the program does with the GL driver and GDAL's
// plugins.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Reachable until exit through this global: must not be reported.
void* gKept = nullptr;

// The lost block, behind a function the optimiser keeps, so that the last
// pointer to it really goes away.
[[gnu::noinline]] void LoseOneBlock()
{
    void* lost = std::malloc(4242);
    std::memset(lost, 0x5a, 4242);
}

} // namespace

int main()
{
    // A library with dynamic thread-local storage, used from a second thread
    // so that its TLS block is made at run time.
    void* library = dlopen("libstdc++.so.6", RTLD_NOW | RTLD_LOCAL);
    std::thread([] { gKept = std::malloc(64); }).join();
    LoseOneBlock();
    std::printf("library %s\n", library ? "loaded" : dlerror());
    return 0;
}
