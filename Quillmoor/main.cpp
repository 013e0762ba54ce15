#include <cstdio>

int main() {
    std::puts("Quillmoor: the application is not assembled yet");
    return 0;
}
