#include <cstdio>

int main() {
    std::fputs("quillmoor-module: not available yet\n", stderr);
    return 1;
}
