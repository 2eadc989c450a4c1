// A labeller that labels nothing: prints a zero time, as the real ones print
// theirs, and ends.
#include <cstdio>

int main() {
    std::printf("%.6lf", 0.0);
    return 0;
}
