#include <cstdio>

int main() {
    std::puts("quillmoor-sim: no simulated Mac yet");
    return 0;
}
