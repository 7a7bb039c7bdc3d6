// Entry of the DNS server program: command line, start-up, signals.
#include <cstdio>

int main() {
    std::puts("not yet");
    return 1;
}
